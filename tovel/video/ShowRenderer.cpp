#include <tovel/video/ShowRenderer.h>
#include <tovel/video/RenderParts.h>
#include <tovel/video/TemporaryName.h>

#include <tovel/GL/Context.h>
#include <tovel/GL/FramebufferCanvas.h>
#include <tovel/show/Effect.h>
#include <tovel/show/Player.h>
#include <tovel/show/Show.h>
#include <tovel/sound/SoundDecoder.h>
#include <tovel/video/VideoEncoder.h>
#include <tovel/video/WaveWriter.h>
#include <tovel/video/YuvConverter.h>

#include <kesh/ImageCodecPNG.h>
#include <kesh/Log.h>
#include <kesh/MemoryStream.h>
#include <kesh/Path.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tovel::video {

namespace {

// The rate tracker modules are rendered at, as playback does.
constexpr int kModuleRate = 44100;

// Ignores case in the text only, so the suffix must be given in lower case.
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

// The zero padding keeps the files in order when sorted by name, up to frame 999999; frame 7
// becomes frame_000007.png.
std::string framePath(const std::string& folder, std::size_t frame) {
  char name[32];
  std::snprintf(name, sizeof(name), "frame_%06zu.png", frame);
  return (kesh::Path(folder) + name).asString();
}

// The names a folder render writes: "frame_" with six digits or more
// (past a million frames), ".png".
bool isFrameName(const std::string& name) {
  if (name.size() < std::strlen("frame_000000.png") || name.compare(0, 6, "frame_") != 0 || !endsWith(name, ".png"))
    return false;
  return name.find_first_not_of("0123456789", 6) == name.size() - 4;
}

std::string describe(const char* what, double seconds) {
  char text[64];
  std::snprintf(text, sizeof(text), what, seconds);
  return text;
}

// Writes all of `bytes` as the file `path`; on failure removes what it
// began and says why in `error`.
bool writeFile(const std::string& path, std::string_view bytes, std::string& error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += std::size_t(n);
  }
  const int cause = done < bytes.size() ? errno : 0;
  const bool closed = ::close(fd) == 0;
  if (cause == 0 && closed)
    return true;
  error = "cannot write '" + path + "': " + std::strerror(cause ? cause : errno);
  ::unlink(path.c_str());
  return false;
}

// The earliest show time at which an effect active at `time` that reads
// its earlier frames began (its parents active then too); `time` itself
// when there is none. `offset` is the show time of the effect's parent's
// start.
double earliestHistory(const show::Effect& effect, double offset, double time) {
  const double start = offset + effect.getStart();
  if (!(start <= time && time < start + effect.getDuration()))
    return time;
  double earliest = effect.readsEarlierFrames() ? start : time;
  for (const show::Effect* child : effect.getChildren())
    earliest = std::min(earliest, earliestHistory(*child, start, time));
  return earliest;
}

}  // namespace

bool ShowRenderer::isVideoPath(const std::string& path) {
  return endsWith(path, ".mp4") || endsWith(path, ".mkv") || endsWith(path, ".mov");
}

ShowRenderer::ShowRenderer(show::Player& player, const RenderSettings& settings)
    : player(player), settings(settings) {}

// Closes the outputs if the caller has not; after an explicit finish() this does nothing more.
ShowRenderer::~ShowRenderer() {
  (void)finish();
}

double ShowRenderer::getFrameTime(std::size_t frame) const {
  // One expression for frame k of the whole range, whichever part draws
  // it, with one rounding: (first + k) · denominator is a whole number.
  return settings.from +
         double(std::uint64_t(firstFrame + frame) * settings.fpsDenominator) / double(settings.fps);
}

kesh::Ptr<ShowRenderer> ShowRenderer::open(show::Player& player, const RenderSettings& wanted,
                                           std::string& error) {
  RenderSettings settings = wanted;
  const double end = player.getDuration();
  if (settings.fps == 0 || settings.fpsDenominator == 0 || settings.width == 0 || settings.height == 0) {
    error = "a render needs a size and a frame rate";
    return nullptr;
  }
  // One rule whatever `to` says: a range starts before the show's end,
  // and ends there at the latest.
  if (settings.from >= end) {
    error = describe("nothing to render from %g s: ", settings.from) + describe("the show ends at %g s", end);
    return nullptr;
  }
  if (settings.to < 0.0) {
    settings.to = end;
  } else if (settings.to > end) {
    kesh::Log::warning("The show ends at %g s: rendering up to there, not to %g s", end, settings.to);
    settings.to = end;
  }
  if (!(settings.from >= 0.0) || !(settings.to > settings.from)) {
    char text[128];
    std::snprintf(text, sizeof(text), "nothing to render from %g s to %g s", settings.from, settings.to);
    error = text;
    return nullptr;
  }
  kesh::Ptr<ShowRenderer> renderer(new ShowRenderer(player, settings));
  // Partial frames count: 2.01 s at 25 fps is 51 frames, 2 s is 50.
  renderer->frameCount = std::size_t(
      std::ceil((settings.to - settings.from) * settings.fps / settings.fpsDenominator - 1e-6));
  const std::size_t rangeFrames = renderer->frameCount;
  if (settings.parts > 0) {
    if (settings.part < 1 || settings.part > settings.parts) {
      error = "there is no part " + std::to_string(settings.part) + " of " + std::to_string(settings.parts);
      return nullptr;
    }
    if (isVideoPath(settings.output)) {
      error = "a part renders into a folder, not into '" + settings.output +
              "': join the parts into the video afterwards";
      return nullptr;
    }
    const FrameRange range = partFrames(rangeFrames, settings.part, settings.parts);
    renderer->firstFrame = range.first;
    renderer->frameCount = range.end - range.first;
  }

  renderer->canvas = GL::FramebufferCanvas::create(settings.width, settings.height);
  if (!renderer->canvas) {
    error = "cannot render at " + std::to_string(settings.width) + "x" + std::to_string(settings.height) +
            ": no offscreen framebuffer of that size";
    return nullptr;
  }

  const bool video = isVideoPath(settings.output);
  if (video && kesh::Path(settings.output).isDirectory()) {
    error = "cannot render into '" + settings.output + "': it is a folder";
    return nullptr;
  }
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

  // Of a split render only part 1 has sound, the whole range's.
  const bool silentPart = settings.parts > 0 && settings.part > 1;
  if (!silentPart && !renderer->openMusic())
    kesh::Log::warning("Rendering without sound: %s", renderer->error.c_str());
  renderer->error.clear();

  if (video) {
    VideoFormat format;
    format.width = settings.width;
    format.height = settings.height;
    format.fps = settings.fps;
    format.fpsDenominator = settings.fpsDenominator;
    format.alpha = settings.alpha;
    format.bits = settings.bits;
    format.crf = settings.crf;
    format.preset = settings.preset;
    format.sampleRate = renderer->sampleRate;
    format.channels = renderer->music ? renderer->channels : 0;
    renderer->replacing = kesh::Path(settings.output).exists();
    const TemporaryName names(settings.output);
    removeStaleTemporaries(names);
    renderer->writing = names.of(::getpid());
    renderer->encoder = VideoEncoder::open(renderer->writing, format, error, settings.output);
    if (!renderer->encoder) {
      ::unlink(renderer->writing.c_str());
      return nullptr;
    }
    // Where the GPU pass is not taken, the encoder converts the frame's
    // RGBA on its own thread, to the same bytes. A software rasterizer
    // runs the pass slower than plain code does the conversion (a frame
    // at 1280x720 on llvmpipe: 4 ms of CPU against 0.6, read-backs
    // included; VideoRenderBench's convert_cpu_ms and
    // convert_plain_cpu_ms).
    const GL::Context* context = GL::Context::get();
    if (renderer->encoder->takesYuv420() && context && !context->getLimits().software)
      renderer->converter = YuvConverter::create(*renderer->canvas, YuvConverter::Matrix::BT709);
  } else {
    if (!renderer->removeEarlierRender()) {
      error = renderer->error;
      return nullptr;
    }
    if (renderer->music) {
      std::string path = (kesh::Path(settings.output) + "music.wav").asString();
      renderer->wave = WaveWriter::open(path, renderer->sampleRate, renderer->channels, error);
      if (!renderer->wave)
        return nullptr;
    }
    // RGBX: the PNG codec writes it as RGB, so that no viewer shows the
    // framebuffer's alpha as transparency unless it was asked for.
    renderer->image = kesh::Ptr<kesh::Image>(
        new kesh::Image(settings.alpha ? kesh::RGBA8888 : kesh::RGBX8888, settings.width, settings.height));
    if (settings.parts > 0) {
      PartInfo info;
      info.part = settings.part;
      info.parts = settings.parts;
      info.frameCount = rangeFrames;
      info.frames = FrameRange{renderer->firstFrame, renderer->firstFrame + renderer->frameCount};
      info.width = settings.width;
      info.height = settings.height;
      info.fps = settings.fps;
      info.fpsDenominator = settings.fpsDenominator;
      info.from = settings.from;
      info.to = settings.to;
      info.music = renderer->wave != nullptr;
      if (renderer->wave && !renderer->writeRangeSound(rangeFrames)) {
        error = renderer->error;
        return nullptr;
      }
      if (!writePartInfo(settings.output, info, error))
        return nullptr;
    }
  }

  return renderer;
}

bool ShowRenderer::openMusic() {
  // Beside the show first, as its other assets.
  const kesh::Path path = player.getShow().locate(player.getShow().getMusicPath());
  if (path.isEmpty())
    return true;
  std::string why;
  music = sound::SoundDecoder::open(path.asString(), 0, 0, kModuleRate, why);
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

bool ShowRenderer::removeEarlierRender() {
  DIR* folder = ::opendir(settings.output.c_str());
  if (!folder) {
    error = "cannot read the folder '" + settings.output + "': " + std::strerror(errno);
    return false;
  }
  std::size_t frames = 0;
  bool music = false;
  while (dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    const bool frame = isFrameName(name);
    if (!frame && name != "music.wav" && name != kPartFile)
      continue;
    // Only files: a folder or a link of that name is not ours.
    const std::string path = (kesh::Path(settings.output) + name).asString();
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
      continue;
    if (::unlink(path.c_str()) != 0) {
      error = "cannot remove '" + path + "' of an earlier render: " + std::strerror(errno);
      ::closedir(folder);
      return false;
    }
    if (frame)
      frames++;
    else if (name == "music.wav")
      music = true;
  }
  ::closedir(folder);
  if (frames > 0 || music)
    kesh::Log::warning("Removed %zu frames%s of an earlier render from '%s'", frames, music ? " and music.wav" : "",
                       settings.output.c_str());
  return true;
}

bool ShowRenderer::writeFrameFile() {
  std::memcpy(image->getPixels(), pixels.data(), pixels.size());
  kesh::MemoryStream bytes;
  kesh::ImageCodecPNG codec;
  const std::string path = framePath(settings.output, firstFrame + framesDone);
  if (!codec.write(bytes, *image)) {
    error = "cannot encode '" + path + "' as PNG";
    return false;
  }
  return writeFile(path, bytes.getBytes(), error);
}

bool ShowRenderer::writeSound() {
  // A part's sound, if any, was all written when it opened.
  if (!music || settings.parts > 0)
    return true;
  const std::int64_t until = soundFramesUntil(framesDone, sampleRate, settings.fps, settings.fpsDenominator);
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
    error = "cannot write '" + (kesh::Path(settings.output) + "music.wav").asString() + "': " + wave->getError();
    return false;
  }
  return true;
}

bool ShowRenderer::writeRangeSound(std::size_t rangeFrames) {
  // The same samples as a single render's, which reads them frame by
  // frame: past the music's end, silence.
  const std::int64_t total = soundFramesUntil(rangeFrames, sampleRate, settings.fps, settings.fpsDenominator);
  constexpr std::int64_t kBlock = 65536;
  for (std::int64_t done = 0; done < total;) {
    const std::size_t count = std::size_t(std::min(kBlock, total - done));
    sound.assign(count * std::size_t(channels), 0);
    std::size_t got = 0;
    while (got < count) {
      std::size_t n = music->read(sound.data() + got * std::size_t(channels), count - got);
      if (n == 0)
        break;
      got += n;
    }
    if (!wave->write(sound.data(), count)) {
      error = "cannot write '" + (kesh::Path(settings.output) + "music.wav").asString() + "': " + wave->getError();
      return false;
    }
    done += std::int64_t(count);
  }
  return true;
}

void ShowRenderer::preRoll() {
  // The frames before `from` on the render's own grid, from the one at or
  // before the earliest such start, drawn and not written: each feedback
  // then holds what it holds in a render from 0 at the same rate. Going
  // back to the first of them restarts, and so clears, every effect that
  // was further on.
  // The root's span is the show's, set at each frame: its children are
  // asked directly.
  // A part's grid is the whole range's: frame k at from + k / fps.
  const double start = getFrameTime(0);
  double earliest = start;
  for (const show::Effect* child : player.getShow().getRoot().getChildren())
    earliest = std::min(earliest, earliestHistory(*child, 0.0, start));
  if (!(earliest < start))
    return;
  const double rate = double(settings.fps) / double(settings.fpsDenominator);
  const double frames = std::ceil((start - earliest) * rate - 1e-9);
  for (double j = frames; j >= 1.0; j--) {
    const double k = double(firstFrame) - j;
    // k · denominator is a whole number: one rounding, as getFrameTime.
    const double den = double(settings.fpsDenominator), fps = double(settings.fps);
    const double time = k >= 0.0 ? settings.from + k * den / fps : settings.from - -k * den / fps;
    if (time < 0.0)
      continue;
    drawFrame(time);
  }
  preRolled = std::size_t(frames);
}

bool ShowRenderer::renderFrame() {
  if (finished || framesDone >= frameCount || !error.empty())
    return false;
  // Nobody's pointer takes part in a render: programs that follow it get
  // 0, and the editor's preview gets it back afterwards.
  show::Show& show = player.getShow();
  const show::Show::Pointer live = show.getPointer();
  show.setPointer(show::Show::Pointer());
  // Every frame sees the music's analysis, as live play does once it is
  // ready.
  if (framesDone == 0)
    show.waitForAnalysis();
  if (framesDone == 0)
    preRoll();
  drawFrame(getFrameTime(framesDone));
  show.setPointer(live);

  if (converter) {
    // Two frames in flight: the driver finishes one while the player
    // draws the next, and the ring keeps a buffer free for convert().
    converter->convert();
    if (!handOverPictures(YuvConverter::kBuffers - 1))
      return false;
  } else if (encoder) {
    canvas->readPixels(pixels);
    if (!encoder->addPicture(pixels.data())) {
      error = encoder->getError();
      return false;
    }
  } else {
    canvas->readPixels(pixels);
    if (!writeFrameFile())
      return false;
  }
  framesDone++;
  return writeSound();
}

void ShowRenderer::drawFrame(double time) {
  player.setTime(time);
  player.advance();
  canvas->begin();
  // Without it the show draws over an opaque canvas: what a frame leaves
  // undrawn is never seen through.
  if (settings.alpha)
    canvas->clearBuffers(kesh::ColorRGBA(0.f, 0.f, 0.f, 0.f));
  player.render();
  canvas->end();
}

bool ShowRenderer::handOverPictures(std::size_t keep) {
  while (converter->getPending() > keep) {
    const std::uint8_t* bytes = converter->map();
    const bool added = bytes && encoder->addYuvPicture(bytes);
    const bool kept = converter->unmap();
    if (!bytes || !kept) {
      error = "cannot read a rendered frame back from the driver";
      return false;
    }
    if (!added) {
      error = encoder->getError();
      return false;
    }
  }
  return true;
}

bool ShowRenderer::finish() {
  if (finished)
    return error.empty();
  finished = true;
  bool ok = error.empty();
  if (ok && converter)
    ok = handOverPictures(0);
  if (encoder)
    ok = finishVideo(ok);
  if (wave && !wave->finish()) {
    if (ok)
      error = "cannot write '" + (kesh::Path(settings.output) + "music.wav").asString() + "': " + wave->getError();
    ok = false;
  }
  return ok;
}

bool ShowRenderer::finishVideo(bool ok) {
  if (!encoder->finish() && ok) {
    error = encoder->getError();
    ok = false;
  }
  encoder.reset();
  // An empty video would only replace what was there with nothing.
  if (ok && framesDone > 0) {
    if (std::rename(writing.c_str(), settings.output.c_str()) == 0)
      return true;
    error = "cannot name the video '" + settings.output + "': " + std::strerror(errno);
    ok = false;
  }
  ::unlink(writing.c_str());
  if (!ok && replacing)
    error += "; the earlier '" + settings.output + "' is kept as it was";
  return ok;
}

}  // namespace tovel::video
