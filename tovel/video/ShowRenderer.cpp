#include <tovel/video/ShowRenderer.h>

#include <tovel/GL/FramebufferCanvas.h>
#include <tovel/show/Player.h>
#include <tovel/show/Show.h>
#include <tovel/sound/SoundDecoder.h>
#include <tovel/video/VideoEncoder.h>
#include <tovel/video/WaveWriter.h>

#include <kesh/FileStream.h>
#include <kesh/ImageCodecPNG.h>
#include <kesh/Log.h>
#include <kesh/Path.h>

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tovel::video {

namespace {

// The rate tracker modules are rendered at, as playback does.
constexpr int kModuleRate = 44100;

bool endsWith(const std::string& text, const char* suffix) {
  std::size_t n = std::strlen(suffix);
  if (text.size() < n)
    return false;
  for (std::size_t i = 0; i < n; i++) {
    if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i])
      return false;
  }
  return true;
}

std::string framePath(const std::string& folder, std::size_t frame) {
  char name[32];
  std::snprintf(name, sizeof(name), "frame_%06zu.png", frame);
  return (kesh::Path(folder) + name).asString();
}

}  // namespace

bool ShowRenderer::isVideoPath(const std::string& path) {
  return endsWith(path, ".mp4") || endsWith(path, ".mkv");
}

ShowRenderer::ShowRenderer(show::Player& player, const RenderSettings& settings)
    : player(player), settings(settings) {}

ShowRenderer::~ShowRenderer() {
  (void)finish();
}

double ShowRenderer::getFrameTime(std::size_t frame) const {
  return settings.from + double(frame) / double(settings.fps);
}

kesh::Ptr<ShowRenderer> ShowRenderer::open(show::Player& player, const RenderSettings& wanted,
                                           std::string& error) {
  RenderSettings settings = wanted;
  if (settings.to < 0.0)
    settings.to = player.getDuration();
  if (settings.fps == 0 || settings.width == 0 || settings.height == 0) {
    error = "a render needs a size and a frame rate";
    return nullptr;
  }
  if (!(settings.from >= 0.0) || !(settings.to > settings.from)) {
    char text[128];
    std::snprintf(text, sizeof(text), "nothing to render from %g s to %g s", settings.from, settings.to);
    error = text;
    return nullptr;
  }
  kesh::Ptr<ShowRenderer> renderer(new ShowRenderer(player, settings));
  // Partial frames count: 2.01 s at 25 fps is 51 frames, 2 s is 50.
  renderer->frameCount = std::size_t(std::ceil((settings.to - settings.from) * settings.fps - 1e-6));

  renderer->canvas = GL::FramebufferCanvas::create(settings.width, settings.height);
  if (!renderer->canvas) {
    error = "cannot render at " + std::to_string(settings.width) + "x" + std::to_string(settings.height) +
            ": no offscreen framebuffer of that size";
    return nullptr;
  }

  const bool video = isVideoPath(settings.output);
  if (!video) {
    kesh::Path folder(settings.output);
    if (folder.exists() && !folder.isDirectory()) {
      error = "cannot render into '" + settings.output + "': it is a file, not a folder";
      return nullptr;
    }
    if (!folder.exists() && ::mkdir(settings.output.c_str(), 0777) != 0) {
      error = "cannot make the folder '" + settings.output + "': " + std::strerror(errno);
      return nullptr;
    }
  }

  if (!renderer->openMusic())
    kesh::Log::warning("Rendering without sound: %s", renderer->error.c_str());
  renderer->error.clear();

  if (video) {
    VideoFormat format;
    format.width = settings.width;
    format.height = settings.height;
    format.fps = settings.fps;
    format.sampleRate = renderer->sampleRate;
    format.channels = renderer->music ? renderer->channels : 0;
    renderer->encoder = VideoEncoder::open(settings.output, format, error);
    if (!renderer->encoder)
      return nullptr;
  } else {
    if (renderer->music) {
      std::string path = (kesh::Path(settings.output) + "music.wav").asString();
      renderer->wave = WaveWriter::open(path, renderer->sampleRate, renderer->channels, error);
      if (!renderer->wave)
        return nullptr;
    }
    // RGBX: the PNG codec writes it as RGB, so that no viewer shows the
    // framebuffer's alpha as transparency.
    renderer->image = kesh::Ptr<kesh::Image>(new kesh::Image(kesh::RGBX8888, settings.width, settings.height));
  }

  return renderer;
}

bool ShowRenderer::openMusic() {
  // Beside the show first, as its other assets.
  const kesh::Path path = player.getShow().locate(player.getShow().getMusicPath());
  if (path.isEmpty())
    return true;
  std::string why;
  music = SoundDecoder::open(path.asString(), 0, 0, kModuleRate, why);
  if (!music) {
    error = "cannot decode the music '" + path.asString() + "': " + why;
    return false;
  }
  sampleRate = music->getSampleRate();
  channels = music->getChannelCount();
  // Music time is show time: frame 0 of the music plays at time 0.
  std::int64_t first = std::llround(settings.from * sampleRate);
  // A range that starts after the music's end leaves the decoder with
  // nothing to read: the render is silent from there.
  if (first > 0)
    (void)music->seek(first);
  return true;
}

bool ShowRenderer::writeSound() {
  if (!music)
    return true;
  // The sound up to the end of this frame, counted in whole frames from
  // `from`, so that rounding never drifts over a long render.
  std::int64_t until = std::int64_t(framesDone) * sampleRate / std::int64_t(settings.fps);
  std::size_t count = std::size_t(until - soundFramesDone);
  sound.assign(count * std::size_t(channels), 0);
  std::size_t got = 0;
  while (got < count) {
    std::size_t n = music->read(sound.data() + got * std::size_t(channels), count - got);
    if (n == 0)
      break;  // past the music's end: the rest stays silent
    got += n;
  }
  soundFramesDone = until;
  if (encoder && !encoder->addSound(sound.data(), count)) {
    error = encoder->getError();
    return false;
  }
  if (wave && !wave->write(sound.data(), count)) {
    error = "cannot write the music into '" + settings.output + "'";
    return false;
  }
  return true;
}

bool ShowRenderer::renderFrame() {
  if (finished || framesDone >= frameCount || !error.empty())
    return false;
  player.setTime(getFrameTime(framesDone));
  player.advance();
  canvas->begin();
  player.render();
  canvas->end();
  canvas->readPixels(pixels);

  if (encoder) {
    if (!encoder->addPicture(pixels.data())) {
      error = encoder->getError();
      return false;
    }
  } else {
    std::memcpy(image->getPixels(), pixels.data(), pixels.size());
    std::string path = framePath(settings.output, framesDone);
    kesh::Ptr<kesh::FileStream> file(kesh::FileStream::open(kesh::Path(path), kesh::Stream::Write | kesh::Stream::Truncate));
    kesh::ImageCodecPNG codec;
    if (!file || !codec.write(*file, *image)) {
      error = "cannot write '" + path + "'";
      return false;
    }
  }
  framesDone++;
  return writeSound();
}

bool ShowRenderer::finish() {
  if (finished)
    return error.empty();
  finished = true;
  bool ok = error.empty();
  if (encoder && !encoder->finish()) {
    if (ok)
      error = encoder->getError();
    ok = false;
  }
  if (wave && !wave->finish()) {
    if (ok)
      error = "cannot write the music into '" + settings.output + "'";
    ok = false;
  }
  return ok;
}

}  // namespace tovel::video
