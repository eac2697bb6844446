# Libraries from Debian's packages. scripts/deps installs them.
find_package(PkgConfig REQUIRED)
find_package(EXPAT REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(Freetype REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX EGL)
find_package(GLEW REQUIRED)
find_package(X11 REQUIRED)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(OPENMPT REQUIRED IMPORTED_TARGET libopenmpt)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(AUBIO REQUIRED IMPORTED_TARGET aubio)
# The music analysis (spectrum, bands) uses FFTW in single precision.
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(SWRESAMPLE REQUIRED IMPORTED_TARGET libswresample libavutil)
# Models from 3D tools; only the model codec's .cpp includes its headers.
pkg_check_modules(ASSIMP REQUIRED IMPORTED_TARGET assimp)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libswresample libavutil)

set(TOVEL_KESH_LIBS EXPAT::EXPAT ZLIB::ZLIB PNG::PNG JPEG::JPEG PkgConfig::ASSIMP)
# Only the FreeType font codec's .cpp includes FreeType's headers.
list(APPEND TOVEL_KESH_LIBS Freetype::Freetype)
set(TOVEL_ENGINE_LIBS GLEW::GLEW OpenGL::GL OpenGL::GLU OpenGL::GLX
    ${X11_LIBRARIES} ${X11_Xrandr_LIB} Threads::Threads)
# Renders without a display: EGL, inside the window layer's folder only.
list(APPEND TOVEL_ENGINE_LIBS OpenGL::EGL)
# The sound layer mixes multichannel music down with libswresample, inside
# its .cpp files only.
set(TOVEL_SOUND_LIBS PkgConfig::SNDFILE PkgConfig::OPENMPT PkgConfig::OPENAL PkgConfig::AUBIO
    PkgConfig::SWRESAMPLE Threads::Threads)
# The sound layer decodes with FFmpeg what libsndfile and libopenmpt do not
# read, inside its .cpp files only.
list(APPEND TOVEL_SOUND_LIBS PkgConfig::FFMPEG)
list(APPEND TOVEL_SOUND_LIBS PkgConfig::FFTW3F)
# Only the video room's sources include FFmpeg's headers.
set(TOVEL_VIDEO_LIBS PkgConfig::FFMPEG)
