#include <tovel/video/ShowRenderer.h>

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
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The names a folder render writes: "frame_" with six digits or more
// (past a million frames), ".png".
bool isFrameName(const std::string& name) {
  if (name.size() < std::strlen("frame_000000.png") || name.compare(0, 6, "frame_") != 0 || !endsWith(name, ".png"))
    return false;
  return name.find_first_not_of("0123456789", 6) == name.size() - 4;
}

// "dir/out.mkv" is written as "dir/.out.part-PID.mkv": hidden, beside it
// (so that the rename stays on one file system), one per process, and with
// the suffix that names the container. The parts: "dir/" (empty for the
// current folder), ".out.part-" and ".mkv".
struct TemporaryName {
  explicit TemporaryName(const std::string& output) {
    const std::size_t slash = output.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = output.size() - 4;  // ".mp4" or ".mkv"
    folder = output.substr(0, base);
    prefix = "." + output.substr(base, dot - base) + ".part-";
    suffix = output.substr(dot);
  }
  std::string of(pid_t pid) const { return folder + prefix + std::to_string(pid) + suffix; }

  std::string folder, prefix, suffix;
};

// Removes the temporary files of earlier renders to the same output whose
// process is gone (killed half way, they would stay for good): names of
// that shape with the pid of no running process.
void removeStaleTemporaries(const TemporaryName& names) {
  DIR* dir = ::opendir(names.folder.empty() ? "." : names.folder.c_str());
  if (!dir)
    return;
  const std::size_t fixed = names.prefix.size() + names.suffix.size();
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= fixed || name.size() > fixed + 9 || name.compare(0, names.prefix.size(), names.prefix) != 0 ||
        name.compare(name.size() - names.suffix.size(), names.suffix.size(), names.suffix) != 0)
      continue;
    const std::string digits = name.substr(names.prefix.size(), name.size() - fixed);
    if (digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const pid_t pid = pid_t(std::stol(digits));
    if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
      ::unlink((names.folder + name).c_str());
  }
  ::closedir(dir);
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

ShowRenderer::~ShowRenderer() {
  (void)finish();
}

double ShowRenderer::getFrameTime(std::size_t frame) const {
  // One rounding, whatever the frame: k · denominator is a whole number.
  return settings.from + double(std::uint64_t(frame) * settings.fpsDenominator) / double(settings.fps);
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

  if (!renderer->openMusic())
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
    if (renderer->encoder->takesYuv420())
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
    if (!frame && name != "music.wav")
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
    else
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
  const std::string path = framePath(settings.output, framesDone);
  if (!codec.write(bytes, *image)) {
    error = "cannot encode '" + path + "' as PNG";
    return false;
  }
  return writeFile(path, bytes.getBytes(), error);
}

bool ShowRenderer::writeSound() {
  if (!music)
    return true;
  // The sound up to the end of this frame, counted in whole frames from
  // `from`, so that rounding never drifts over a long render.
  std::int64_t until = std::int64_t(framesDone) * sampleRate * std::int64_t(settings.fpsDenominator) /
                       std::int64_t(settings.fps);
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

void ShowRenderer::preRoll() {
  // The frames before `from` on the render's own grid, from the one at or
  // before the earliest such start, drawn and not written: each feedback
  // then holds what it holds in a render from 0 at the same rate. Going
  // back to the first of them restarts, and so clears, every effect that
  // was further on.
  // The root's span is the show's, set at each frame: its children are
  // asked directly.
  double earliest = settings.from;
  for (const show::Effect* child : player.getShow().getRoot().getChildren())
    earliest = std::min(earliest, earliestHistory(*child, 0.0, settings.from));
  if (!(earliest < settings.from))
    return;
  const double rate = double(settings.fps) / double(settings.fpsDenominator);
  const double frames = std::ceil((settings.from - earliest) * rate - 1e-9);
  for (double j = frames; j >= 1.0; j--) {
    const double time = settings.from - j * double(settings.fpsDenominator) / double(settings.fps);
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
