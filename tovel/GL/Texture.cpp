#include <tovel/GL/Texture.h>

#include <tovel/GL/Context.h>
#include <tovel/GL/StateCache.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>
#include <kesh/Ptr.h>

#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace tovel::GL {

namespace {

using kesh::Image;
using kesh::ImageFormat;

// Per image format: internal format and upload format, 0 where the format
// cannot be uploaded (RGBX8888 is converted to RGBA8888 first; the float
// formats are refused). Data is always GL_UNSIGNED_BYTE.
struct FormatEntry {
  GLenum internalFormat;
  GLenum uploadFormat;
};

constexpr FormatEntry kFormats[] = {
    {0, 0},                                         // invalid
    {GL_ALPHA8, GL_ALPHA},                          // ALPHA8
    {GL_LUMINANCE8, GL_LUMINANCE},                  // GREY8
    {GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA},     // GREYALPHA88
    {GL_RGB8, GL_RGB},                              // RGB888
    {0, 0},                                         // RGBX8888
    {GL_RGBA8, GL_RGBA},                            // RGBA8888
    {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},  // the float formats
};
static_assert(sizeof(kFormats) / sizeof(kFormats[0]) == kesh::IMAGE_FORMAT_COUNT);

const FormatEntry& entryFor(ImageFormat format) {
  return kFormats[format < kesh::IMAGE_FORMAT_COUNT ? unsigned(format) : 0u];
}

// The format a texture made from an image of this format holds; invalid
// when there is none.
ImageFormat uploadFormatFor(ImageFormat format) {
  if (format == kesh::RGBX8888)
    return kesh::RGBA8888;
  return entryFor(format).internalFormat ? format : kesh::INVALID_IMAGE_FORMAT;
}

const char* errorText(GLenum error) {
  const GLubyte* text = gluErrorString(error);
  return text ? reinterpret_cast<const char*>(text) : "unknown error";
}

void clearErrors() {
  // A lost context keeps reporting errors; a bound keeps this finite.
  for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; i++) {
  }
}

// Saves the texture bindings and the pixel-store state and sets up plain
// byte-aligned unpacking: rows of an Image are packed without padding.
class UploadState {
public:
  UploadState() {
    glPushAttrib(GL_TEXTURE_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
  }
  ~UploadState() {
    glPopClientAttrib();
    glPopAttrib();
  }
  UploadState(const UploadState&) = delete;
  UploadState& operator=(const UploadState&) = delete;
};

// Rows per band of uploadBottomUp: about a mebibyte of pixels, at least
// one row.
constexpr std::size_t BAND_BYTES = std::size_t(1) << 20;

// Fills level 0 of the bound 2D texture, whose storage is made, from an
// image of its size stored top row first. OpenGL wants the bottom row
// first, so the rows are sent in bands, each turned over in a scratch
// buffer of about BAND_BYTES: the whole image is never copied. Needs the
// UploadState's unpacking (rows of an odd width of 3-byte pixels are not
// 4-byte aligned).
void uploadBottomUp(const Image& image, GLenum uploadFormat) {
  const unsigned width = image.getWidth(), height = image.getHeight();
  const std::size_t rowSize = std::size_t(width) * kesh::getImageFormatSize(image.getFormat());
  const unsigned bandRows = unsigned(std::clamp<std::size_t>(BAND_BYTES / rowSize, 1, height));
  std::vector<std::uint8_t> band(rowSize * bandRows);
  // Texture row r, counted from the bottom, is image row height - 1 - r.
  for (unsigned first = 0; first < height; first += bandRows) {
    const unsigned rows = std::min(bandRows, height - first);
    for (unsigned r = 0; r < rows; r++)
      std::memcpy(band.data() + std::size_t(r) * rowSize,
                  image.getPixels() + std::size_t(height - 1 - first - r) * rowSize, rowSize);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, GLint(first), GLsizei(width), GLsizei(rows), uploadFormat,
                    GL_UNSIGNED_BYTE, band.data());
  }
}

// The largest side of a mipmapped texture whose levels are averaged here
// rather than by glGenerateMipmap. Mesa's software rasteriser compiles its
// blit programs on the first generation in a process, tens of
// milliseconds that a start-up drawing only the renderer's 2 by 2 default
// texture would pay (bench/startup shows it).
constexpr unsigned SMALL_CHAIN_SIDE = 8;

// Fills levels 1 and up of the bound 2D texture, whose level 0 is an
// image of a power-of-two size stored top row first. Each level averages
// 2 by 2 texels of the one above (2 by 1 once a side is 1), rounded to
// the nearest value: the box filter glGenerateMipmap applies to such
// sizes. With storage made beforehand the levels are filled, otherwise
// defined one by one.
void uploadSmallChain(const Image& image, GLenum internalFormat, GLenum uploadFormat, bool storageMade) {
  const std::size_t texelSize = kesh::getImageFormatSize(image.getFormat());
  unsigned width = image.getWidth(), height = image.getHeight();
  // Bottom row first, as OpenGL counts rows.
  std::vector<std::uint8_t> level(std::size_t(width) * height * texelSize);
  const std::size_t rowSize = std::size_t(width) * texelSize;
  for (unsigned r = 0; r < height; r++)
    std::memcpy(level.data() + r * rowSize, image.getPixels() + std::size_t(height - 1 - r) * rowSize, rowSize);
  for (GLint index = 1; width > 1 || height > 1; index++) {
    const unsigned nextWidth = std::max(1u, width / 2), nextHeight = std::max(1u, height / 2);
    const unsigned stepX = width > 1 ? 2 : 1, stepY = height > 1 ? 2 : 1;
    const unsigned count = stepX * stepY;
    std::vector<std::uint8_t> next(std::size_t(nextWidth) * nextHeight * texelSize);
    for (unsigned y = 0; y < nextHeight; y++)
      for (unsigned x = 0; x < nextWidth; x++)
        for (std::size_t c = 0; c < texelSize; c++) {
          unsigned sum = 0;
          for (unsigned dy = 0; dy < stepY; dy++)
            for (unsigned dx = 0; dx < stepX; dx++)
              sum += level[((std::size_t(y) * stepY + dy) * width + std::size_t(x) * stepX + dx) * texelSize + c];
          next[(std::size_t(y) * nextWidth + x) * texelSize + c] = std::uint8_t((sum + count / 2) / count);
        }
    if (storageMade)
      glTexSubImage2D(GL_TEXTURE_2D, index, 0, 0, GLsizei(nextWidth), GLsizei(nextHeight), uploadFormat,
                      GL_UNSIGNED_BYTE, next.data());
    else
      glTexImage2D(GL_TEXTURE_2D, index, GLint(internalFormat), GLsizei(nextWidth), GLsizei(nextHeight), 0,
                   uploadFormat, GL_UNSIGNED_BYTE, next.data());
    level = std::move(next);
    width = nextWidth;
    height = nextHeight;
  }
}

bool isPowerOfTwo(unsigned value) {
  return value != 0 && (value & (value - 1)) == 0;
}

// The side beyond which an image file is refused from its header when it
// is read for a texture. Without a context nothing is refused there:
// making the texture fails anyway, and says why.
std::uint32_t largestSide() {
  return Context::get() ? Context::get()->getLimits().maxTextureSize : UINT32_MAX;
}

unsigned floorPowerOfTwo(unsigned value) {
  if (value == 0)
    return 0;
  unsigned result = 1;
  while (result <= value / 2)
    result *= 2;
  return result;
}

unsigned roundSize(unsigned limit, unsigned size) {
  const unsigned base = floorPowerOfTwo(std::min(limit, size));
  if (base < size && limit / 2 >= base)
    return base * 2;
  return base;
}

unsigned floorLog2(unsigned value) {
  unsigned result = 0;
  while (value > 1) {
    value /= 2;
    result++;
  }
  return result;
}

}  // namespace

Texture::Texture(const std::string& name) : kesh::Resource<Texture>(name) {}

Texture::~Texture() {
  // Without a context the object went with it.
  if (textureName && Context::get()) {
    GLuint object = textureName;
    glDeleteTextures(1, &object);
  }
}

unsigned Texture::getPhysicalSize(unsigned sourceSize, const Limits& limits, unsigned flags) {
  const unsigned limit = limits.maxTextureSize;
  if (limits.nonPowerOfTwoTextures || (flags & RECTANGULAR))
    return std::min(sourceSize, limit);
  if (flags & ROUND_DOWN)
    return roundSize(std::min(sourceSize, limit), sourceSize);
  return roundSize(limit, sourceSize);
}

Texture* Texture::createInstance(const Image& image, unsigned flags, const std::string& name) {
  kesh::Ptr<Texture> texture(new Texture(name));
  if (!texture->init(image, flags))
    return nullptr;
  return texture.release();
}

Texture* Texture::readInstance(const std::string& name) {
  if (Texture* existing = find(name)) {
    if (existing->flags != MIPMAPPED)
      throw kesh::Exception("Flags differ for cached texture");
    return existing;
  }
  // Held only while the texture is made; a loaded image nobody else holds
  // is released again.
  kesh::Ref<Image> image(Image::find(name));
  if (!image) {
    const kesh::ImageSizeLimit limit(largestSide());
    image = kesh::Resource<Image>::load(name);
  }
  if (!image) {
    // Loading logs nothing for a name no search path holds.
    kesh::Log::error("Cannot find image %s for texture", name.c_str());
    return nullptr;
  }
  Texture* texture = createInstance(*image, MIPMAPPED, name);
  if (texture && !image->getPath().isEmpty()) {
    texture->setPath(image->getPath());
    texture->watchFile(image->getPath());
  }
  return texture;
}

Texture* Texture::createTarget(unsigned width, unsigned height, TargetFormat targetFormat,
                               const std::string& name) {
  if (!Context::get()) {
    kesh::Log::error("Cannot create texture without OpenGL context");
    return nullptr;
  }
  const Limits& limits = Context::get()->getLimits();
  if (width == 0 || height == 0 || width > limits.maxTextureSize || height > limits.maxTextureSize) {
    kesh::Log::error("Cannot create target texture of %ux%u pixels: the largest texture is %u pixels a side",
                     width, height, limits.maxTextureSize);
    return nullptr;
  }
  kesh::Ptr<Texture> texture(new Texture(name));
  const bool half = targetFormat == TargetFormat::RGBA16F;
  texture->flags = TARGET;
  texture->target = GL_TEXTURE_2D;
  texture->sourceWidth = texture->physicalWidth = width;
  texture->sourceHeight = texture->physicalHeight = height;
  texture->levelCount = 1;
  texture->format = half ? kesh::RGBA32F : kesh::RGBA8888;
  texture->minFilter = texture->magFilter = GL_LINEAR;
  texture->addressMode = GL_CLAMP_TO_EDGE;
  clearErrors();
  GLuint object = 0;
  glGenTextures(1, &object);
  texture->textureName = object;
  {
    UploadState state;
    glBindTexture(GL_TEXTURE_2D, object);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, half ? GL_RGBA16F : GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_RGBA,
                 half ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
  }
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    kesh::Log::error("Error during creation of target texture %s: %s", texture->getName().c_str(),
                     errorText(error));
    return nullptr;
  }
  return texture.release();
}

bool Texture::generateMipmaps() {
  if (!Context::get() || !Context::get()->getLimits().mipmapGeneration) {
    kesh::Log::error("Cannot generate mipmaps for texture %s", getName().c_str());
    return false;
  }
  {
    UploadState state;
    glBindTexture(target, textureName);
    glGenerateMipmap(target);
  }
  flags |= MIPMAPPED;
  levelCount = floorLog2(std::max(physicalWidth, physicalHeight));
  return true;
}

bool Texture::copyFromFramebuffer(int x, int y) {
  if (!Context::get()) {
    kesh::Log::error("Cannot copy to texture without OpenGL context");
    return false;
  }
  clearErrors();
  {
    UploadState state;
    glBindTexture(target, textureName);
    glCopyTexSubImage2D(target, 0, 0, 0, x, y, GLsizei(physicalWidth), GLsizei(physicalHeight));
  }
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    kesh::Log::error("Error during copy to texture %s: %s", getName().c_str(), errorText(error));
    return false;
  }
  return true;
}

bool Texture::replace(const Image& image) {
  kesh::Ptr<Texture> fresh(createInstance(image, flags));
  if (!fresh)
    return false;
  std::swap(target, fresh->target);
  std::swap(textureName, fresh->textureName);
  std::swap(minFilter, fresh->minFilter);
  std::swap(magFilter, fresh->magFilter);
  std::swap(addressMode, fresh->addressMode);
  std::swap(sourceWidth, fresh->sourceWidth);
  std::swap(sourceHeight, fresh->sourceHeight);
  std::swap(physicalWidth, fresh->physicalWidth);
  std::swap(physicalHeight, fresh->physicalHeight);
  std::swap(levelCount, fresh->levelCount);
  std::swap(format, fresh->format);
  // The fresh texture goes with the old GL object. The cache knows this
  // texture by address, which stays: it must bind the new object anew.
  fresh.reset();
  Context::get()->getStateCache().invalidate();
  return true;
}

kesh::Reloadable::Result Texture::reload(const kesh::Path& path) {
  const kesh::ImageSizeLimit limit(largestSide());
  kesh::Ref<Image> image(kesh::Resource<Image>::readFile(path));
  if (!image)
    return FAILED;
  return replace(*image) ? RELOADED : FAILED;
}

bool Texture::init(const Image& image, unsigned newFlags) {
  if (!Context::get()) {
    kesh::Log::error("Cannot create texture without OpenGL context");
    return false;
  }
  flags = newFlags;
  target = image.getHeight() > 1 ? GL_TEXTURE_2D : GL_TEXTURE_1D;
  sourceWidth = image.getWidth();
  sourceHeight = image.getHeight();

  format = uploadFormatFor(image.getFormat());
  if (format == kesh::INVALID_IMAGE_FORMAT) {
    kesh::Log::error("Invalid image target format");
    return false;
  }
  const Limits& limits = Context::get()->getLimits();
  if (sourceWidth > limits.maxTextureSize || sourceHeight > limits.maxTextureSize) {
    kesh::Log::error("Image %s of %ux%u pixels is larger than the largest texture, %u pixels a side",
                     image.getName().c_str(), sourceWidth, sourceHeight, limits.maxTextureSize);
    return false;
  }
  if ((flags & RECTANGULAR) && !limits.nonPowerOfTwoTextures) {
    kesh::Log::error("Rectangular textures are not supported by the current OpenGL context");
    return false;
  }
  physicalWidth = getPhysicalSize(sourceWidth, limits, flags);
  physicalHeight = getPhysicalSize(sourceHeight, limits, flags);

  // The image goes up as it is when OpenGL can take it so; otherwise a
  // converted or resampled copy does, and lives only as long as this.
  const Image* pixels = &image;
  kesh::Ptr<Image> copy;
  if (format != image.getFormat() || physicalWidth != sourceWidth || physicalHeight != sourceHeight) {
    copy.reset(new Image(image));
    if (format != copy->getFormat() && !copy->convert(format))
      return false;
    if (physicalWidth != copy->getWidth() || physicalHeight != copy->getHeight())
      copy->resize(physicalWidth, physicalHeight);
    pixels = copy.get();
  }

  const FormatEntry& entry = entryFor(format);
  const bool mipmapped = (flags & MIPMAPPED) != 0;
  const bool smallChain = mipmapped && target == GL_TEXTURE_2D && physicalWidth <= SMALL_CHAIN_SIDE &&
                          physicalHeight <= SMALL_CHAIN_SIDE && isPowerOfTwo(physicalWidth) &&
                          isPowerOfTwo(physicalHeight);
  clearErrors();
  GLuint object = 0;
  glGenTextures(1, &object);
  textureName = object;
  {
    UploadState state;
    glBindTexture(target, object);
    levelCount = mipmapped ? floorLog2(std::max(physicalWidth, physicalHeight)) : 1;
    // The default minification filter samples mipmaps, which a texture
    // without them lacks: it would sample as incomplete. Set before the
    // storage is made, so that a driver does not set aside room for levels
    // that never come.
    if (!mipmapped)
      glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // Without glGenerateMipmap, OpenGL 1.4 builds the levels as level 0
    // is sent.
    if (mipmapped && !smallChain && !limits.mipmapGeneration)
      glTexParameteri(target, GL_GENERATE_MIPMAP, GL_TRUE);
    // Storage for every level at once where the context can make it so:
    // defining level 0 alone and generating the rest later makes Mesa
    // allocate the chain anew and copy level 0 into it, one more whole
    // copy of the pixels for a moment (ImageBench's textureFromLargePNG
    // shows the peak).
    const GLsizei levels = GLsizei(mipmapped ? levelCount + 1 : 1);
    if (target == GL_TEXTURE_1D) {
      if (limits.textureStorage)
        glTexStorage1D(target, levels, entry.internalFormat, GLsizei(physicalWidth));
      else
        glTexImage1D(target, 0, GLint(entry.internalFormat), GLsizei(physicalWidth), 0, entry.uploadFormat,
                     GL_UNSIGNED_BYTE, nullptr);
      glTexSubImage1D(target, 0, 0, GLsizei(physicalWidth), entry.uploadFormat, GL_UNSIGNED_BYTE,
                      pixels->getPixels());
    } else {
      if (limits.textureStorage)
        glTexStorage2D(target, levels, entry.internalFormat, GLsizei(physicalWidth), GLsizei(physicalHeight));
      else
        glTexImage2D(target, 0, GLint(entry.internalFormat), GLsizei(physicalWidth), GLsizei(physicalHeight),
                     0, entry.uploadFormat, GL_UNSIGNED_BYTE, nullptr);
      uploadBottomUp(*pixels, entry.uploadFormat);
      if (smallChain)
        uploadSmallChain(*pixels, entry.internalFormat, entry.uploadFormat, limits.textureStorage);
    }
    if (mipmapped && !smallChain && limits.mipmapGeneration)
      glGenerateMipmap(target);
    GLint value = 0;
    glGetTexParameteriv(target, GL_TEXTURE_MIN_FILTER, &value);
    minFilter = unsigned(value);
    glGetTexParameteriv(target, GL_TEXTURE_MAG_FILTER, &value);
    magFilter = unsigned(value);
    glGetTexParameteriv(target, GL_TEXTURE_WRAP_S, &value);
    addressMode = unsigned(value);
  }

  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    kesh::Log::error("Error during creation of texture %s: %s", getName().c_str(), errorText(error));
    return false;
  }
  return true;
}

bool Texture::copyFrom(const Image& image, unsigned x, unsigned y) {
  if (!Context::get()) {
    kesh::Log::error("Cannot copy to texture without OpenGL context");
    return false;
  }
  // A texture only exists with one of the uploadable formats, and every
  // image format converts to those.
  Image copy(image);
  if (copy.getFormat() != format && !copy.convert(format)) {
    kesh::Log::error("Invalid image target format");
    return false;
  }
  copy.flipVertically();

  if (target == GL_TEXTURE_1D && copy.getHeight() > 1) {
    kesh::Log::error("Cannot blt to texture; source image has too many dimensions");
    return false;
  }
  const FormatEntry& entry = entryFor(format);

  clearErrors();
  {
    UploadState state;
    glBindTexture(target, textureName);
    if (target == GL_TEXTURE_1D)
      glTexSubImage1D(target, 0, GLint(x), GLsizei(copy.getWidth()), entry.uploadFormat,
                      GL_UNSIGNED_BYTE, copy.getPixels());
    else
      glTexSubImage2D(target, 0, GLint(x), GLint(y), GLsizei(copy.getWidth()),
                      GLsizei(copy.getHeight()), entry.uploadFormat, GL_UNSIGNED_BYTE,
                      copy.getPixels());
  }
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    kesh::Log::error("Error during copy to texture %s: %s", getName().c_str(), errorText(error));
    return false;
  }
  return true;
}

}  // namespace tovel::GL
