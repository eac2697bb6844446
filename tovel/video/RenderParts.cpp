/*
 * Describes the parts of a split render in small text files, and joins their PNG frames and the
 * music of part 1 into one video. joinParts drives a Join through readParts, openOutput and run,
 * in that order, because each step relies on what the one before left: the checked folders in part
 * order, then the opened music and encoder. The video is written under a temporary name and takes
 * the output's name only once the encoder has finished. A join that stops earlier leaves the
 * temporary file to the destructor, which deletes it.
 */
#include <tovel/video/RenderParts.h>

#include <tovel/sound/SoundDecoder.h>
#include <tovel/video/ShowRenderer.h>
#include <tovel/video/TemporaryName.h>
#include <tovel/video/VideoEncoder.h>

#include <kesh/FileStream.h>
#include <kesh/Image.h>
#include <kesh/ImageCodecPNG.h>
#include <kesh/Path.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace tovel::video {

// Ten frames in three parts give [0, 3), [3, 6) and [6, 10). The end of a part and the start of
// the next come from the same rounded quotient, so the ranges leave no gap and no overlap.
FrameRange partFrames(std::size_t frameCount, unsigned part, unsigned parts) {
  if (parts == 0 || part < 1 || part > parts)
    return {};
  // 128 bits: frameCount × parts never overflows.
  const unsigned __int128 count = frameCount;
  return FrameRange{std::size_t(count * (part - 1) / parts), std::size_t(count * part / parts)};
}

// Counted from the start of the video, so that rounding never adds up. At 44100 Hz and 30000/1001
// fps the totals after one, two and three pictures are 1471, 2942 and 4414, so the third picture
// gets 1472 sound frames and the others 1471. The fps must not be 0.
std::int64_t soundFramesUntil(std::size_t frames, int sampleRate, unsigned fps, unsigned fpsDenominator) {
  return std::int64_t(frames) * sampleRate * std::int64_t(fpsDenominator) / std::int64_t(fps);
}

namespace {

// readPartInfo compares the first line with this text exactly, so changing it makes existing part
// files unreadable.
constexpr const char* kHeading = "tovel render part";

std::string inFolder(const std::string& folder, const std::string& name) {
  return (kesh::Path(folder) + name).asString();
}

// The number counts frames over the whole render, not within the part. It is padded to six digits
// and simply grows longer from 1000000 on.
std::string framePath(const std::string& folder, std::size_t frame) {
  char name[32];
  std::snprintf(name, sizeof(name), "frame_%06zu.png", frame);
  return inFolder(folder, name);
}

}  // namespace

bool writePartInfo(const std::string& folder, const PartInfo& info, std::string& error) {
  const std::string path = inFolder(folder, kPartFile);
  // Times as hexadecimal floats: they read back to the very same doubles,
  // which the join compares.
  char text[512];
  // A whole rate is "fps 30"; a fractional one "fps 30000/1001".
  char rate[32];
  if (info.fpsDenominator == 1)
    std::snprintf(rate, sizeof(rate), "%u", info.fps);
  else
    std::snprintf(rate, sizeof(rate), "%u/%u", info.fps, info.fpsDenominator);
  // The order and wording of these eight lines must match the scans in readPartInfo.
  std::snprintf(text, sizeof(text),
                "%s\npart %u of %u\nframes [%zu, %zu) of %zu\nsize %ux%u\nfps %s\nfrom %a\nto %a\nmusic %s\n",
                kHeading, info.part, info.parts, info.frames.first, info.frames.end, info.frameCount, info.width,
                info.height, rate, info.from, info.to, info.music ? "music.wav" : "none");
  std::FILE* file = std::fopen(path.c_str(), "w");
  const bool ok = file && std::fputs(text, file) >= 0;
  const int cause = errno;
  // fclose comes before `ok` in the condition so that the file is closed even when the write
  // failed. Its result counts as well, because buffered text may reach the disk only then.
  if (file && std::fclose(file) == 0 && ok)
    return true;
  error = "cannot write '" + path + "': " + std::strerror(file ? errno : cause);
  ::unlink(path.c_str());
  return false;
}

bool readPartInfo(const std::string& folder, PartInfo& info, std::string& error) {
  const std::string path = inFolder(folder, kPartFile);
  std::ifstream file(path);
  if (!file) {
    error = "'" + folder + "' is not a part of a render: it has no " + kPartFile;
    return false;
  }
  std::string lines[8];
  // Lines the file lacks stay empty and fail the scans below.
  for (std::string& line : lines)
    std::getline(file, line);
  info = PartInfo();
  char music[16] = {0};
  int end = 0;
  // Each line read whole: %n reaches the end only when nothing follows.
  auto scan = [&](const std::string& line, const char* format, auto*... values) {
    // sscanf leaves `end` alone when it stops before %n, hence the reset. "part 2 of 4x" yields
    // both numbers, but `end` is 11 and the line has 12 characters, so it is refused.
    end = -1;
    return std::sscanf(line.c_str(), format, values..., &end) == int(sizeof...(values)) &&
           end == int(line.size());
  };
  // The fractional rate is tried first. For "fps 30" that scan stops after one value; the comma
  // expression then sets the denominator to 1 and scans the line again as a whole rate.
  const bool ok = lines[0] == kHeading && scan(lines[1], "part %u of %u%n", &info.part, &info.parts) &&
                  scan(lines[2], "frames [%zu, %zu) of %zu%n", &info.frames.first, &info.frames.end,
                       &info.frameCount) &&
                  scan(lines[3], "size %ux%u%n", &info.width, &info.height) &&
                  (scan(lines[4], "fps %u/%u%n", &info.fps, &info.fpsDenominator) ||
                   (info.fpsDenominator = 1, scan(lines[4], "fps %u%n", &info.fps))) && scan(lines[5], "from %la%n", &info.from) &&
                  scan(lines[6], "to %la%n", &info.to) && scan(lines[7], "music %15s%n", music);
  const std::string musicName = music;
  // Later code leans on these limits: it divides by parts and fps, and uses part - 1 as an index.
  if (!ok || (musicName != "music.wav" && musicName != "none") || info.parts == 0 || info.part < 1 ||
      info.part > info.parts || info.fps == 0 || info.fpsDenominator == 0 || info.width == 0 || info.height == 0) {
    error = "'" + path + "' is damaged: it does not describe a part of a render";
    return false;
  }
  info.music = musicName == "music.wav";
  return true;
}

namespace {

// The join's state: the parts in order, the music, the encoder.
class Join {
public:
  // Both strings are held by reference and must outlive the join.
  Join(const std::string& output, std::string& error) : output(output), error(error) {}
  // A name in `writing` means the temporary file is still this object's to remove. The encoder is
  // let go before its file is unlinked.
  ~Join() {
    if (!writing.empty()) {
      encoder.reset();
      ::unlink(writing.c_str());
    }
  }

  bool readParts(const std::vector<std::string>& folders) {
    if (folders.empty())
      return fail("no parts to join");
    std::vector<PartInfo> infos(folders.size());
    for (std::size_t i = 0; i < folders.size(); i++) {
      if (!readPartInfo(folders[i], infos[i], error))
        return false;
    }
    first = infos[0];
    // One slot per part, so the folders may be given in any order. An empty slot means that the
    // part has not been seen, which is how both duplicates and gaps are found.
    byPart.assign(first.parts, std::string());
    for (std::size_t i = 0; i < folders.size(); i++) {
      const PartInfo& info = infos[i];
      // Comparing the times exactly works because they are stored as hexadecimal floats.
      if (info.parts != first.parts || info.frameCount != first.frameCount || info.width != first.width ||
          info.height != first.height || info.fps != first.fps || info.fpsDenominator != first.fpsDenominator || info.from != first.from || info.to != first.to)
        return fail("'" + folders[i] + "' and '" + folders[0] +
                    "' are parts of different renders (their range, size, rate or number of parts differ)");
      std::string& place = byPart[info.part - 1];
      if (!place.empty())
        return fail("'" + place + "' and '" + folders[i] + "' are both part " + std::to_string(info.part) + " of " +
                    std::to_string(info.parts));
      // run walks the ranges partFrames gives, not those in the files, so a part with another
      // range would send it to frames the folder does not hold.
      const FrameRange range = partFrames(info.frameCount, info.part, info.parts);
      if (info.frames.first != range.first || info.frames.end != range.end)
        return fail("'" + folders[i] + "' does not hold the frames of part " + std::to_string(info.part) + " of " +
                    std::to_string(info.parts));
      if (info.music && info.part != 1)
        return fail("'" + folders[i] + "' is damaged: only part 1 holds the music");
      place = folders[i];
      // Only part 1 tells whether there is music, so its description takes over from that of the
      // first folder. The fields compared above are equal in both, so the remaining checks are
      // unaffected.
      if (info.part == 1)
        first = info;
    }
    for (std::size_t k = 0; k < byPart.size(); k++) {
      if (byPart[k].empty())
        return fail("part " + std::to_string(k + 1) + " of " + std::to_string(first.parts) + " is missing");
    }
    if (first.frameCount == 0)
      return fail("the parts hold no frame");
    return true;
  }

  bool openOutput(const JoinEncoding& encoding) {
    if (first.music) {
      const std::string path = inFolder(byPart[0], "music.wav");
      std::string why;
      music = sound::SoundDecoder::open(path, 0, 0, 44100, why);
      if (!music)
        return fail("cannot read the music '" + path + "': " + why);
      sampleRate = music->getSampleRate();
      channels = music->getChannelCount();
    }
    if (kesh::Path(output).isDirectory())
      return fail("cannot join into '" + output + "': it is a folder");
    VideoFormat format;
    format.width = first.width;
    format.height = first.height;
    format.fps = first.fps;
    format.fpsDenominator = first.fpsDenominator;
    format.bits = encoding.bits;
    format.crf = encoding.crf;
    format.preset = encoding.preset;
    format.sampleRate = sampleRate;
    format.channels = music ? channels : 0;
    // Set just here, so the note that fail adds about the earlier video appears only for failures
    // after this point.
    replacing = kesh::Path(output).exists();
    const TemporaryName names(output);
    removeStaleTemporaries(names);
    // Named before the encoder opens, so that the destructor also cleans up after a failed open.
    writing = names.of(::getpid());
    encoder = VideoEncoder::open(writing, format, error, output);
    return encoder != nullptr;
  }

  // Frame k and its sound, as a single render hands them to the encoder.
  bool addFrame(std::size_t k, std::size_t part) {
    const std::string path = framePath(byPart[part], k);
    // Looked for first: opening a missing file would log a second line.
    kesh::Ptr<kesh::FileStream> file(kesh::Path(path).exists()
                                         ? kesh::FileStream::open(kesh::Path(path), kesh::Stream::Read)
                                         : nullptr);
    if (!file)
      return fail("part " + std::to_string(part + 1) + " lacks '" + path + "': render that part again");
    kesh::ImageCodecPNG codec;
    kesh::Ptr<kesh::Image> image(codec.read(*file, ""));
    const bool rgb = image && image->getFormat() == kesh::RGB888;
    // The size is checked before the conversion, which is tried only for images that are not
    // RGB888 already.
    if (!image || image->getWidth() != first.width || image->getHeight() != first.height ||
        (!rgb && !image->convert(kesh::RGBA8888)))
      return fail("cannot read '" + path + "' as a " + std::to_string(first.width) + "x" +
                  std::to_string(first.height) + " frame");
    const std::uint8_t* rgba = image->getPixels();
    if (rgb) {
      // What the parts write. The byte loop is many times quicker than a
      // conversion through colours, and the encoder ignores the alpha.
      const std::size_t count = std::size_t(first.width) * first.height;
      // The buffer is kept between frames, and as they share one size it is allocated once. In the
      // loop pixel 2 reads bytes 6 to 8 and writes bytes 8 to 11.
      picture.resize(count * 4);
      const std::uint8_t* from = image->getPixels();
      for (std::size_t i = 0; i < count; i++) {
        picture[4 * i] = from[3 * i];
        picture[4 * i + 1] = from[3 * i + 1];
        picture[4 * i + 2] = from[3 * i + 2];
        picture[4 * i + 3] = 255;
      }
      rgba = picture.data();
    }
    if (!encoder->addPicture(rgba))
      return fail(encoder->getError());
    if (!music)
      return true;
    // The sound due by the end of picture k, less what was already handed over. This needs the
    // frames to come in order from 0.
    const std::int64_t until = soundFramesUntil(k + 1, sampleRate, first.fps, first.fpsDenominator);
    const std::size_t count = std::size_t(until - soundDone);
    // Filled with zeros first, so music that ends before the pictures continues as silence.
    sound.assign(count * std::size_t(channels), 0);
    std::size_t got = 0;
    // A read may give less than was asked for; only 0 means the end.
    while (got < count) {
      const std::size_t n = music->read(sound.data() + got * std::size_t(channels), count - got);
      if (n == 0)
        break;
      got += n;
    }
    soundDone = until;
    if (!encoder->addSound(sound.data(), count))
      return fail(encoder->getError());
    return true;
  }

  bool run(const JoinProgress& progress) {
    // Parts count from 0 in byPart and from 1 in partFrames. Since the ranges meet, k passes
    // through every frame in order across the parts.
    for (unsigned part = 0; part < first.parts; part++) {
      const FrameRange range = partFrames(first.frameCount, part + 1, first.parts);
      for (std::size_t k = range.first; k < range.end; k++) {
        if (!addFrame(k, part))
          return false;
        if (progress)
          progress(k + 1, first.frameCount);
      }
    }
    if (!encoder->finish())
      return fail(encoder->getError());
    encoder.reset();
    // An earlier video is replaced only here, by a finished one. If the rename fails, `writing`
    // keeps its name and the destructor removes the file.
    if (std::rename(writing.c_str(), output.c_str()) != 0)
      return fail("cannot name the video '" + output + "': " + std::strerror(errno));
    writing.clear();
    return true;
  }

  // Returns false in every case, so that callers can report and leave in one statement.
  bool fail(const std::string& what) {
    error = what;
    if (replacing)
      error += "; the earlier '" + output + "' is kept as it was";
    return false;
  }

private:
  const std::string& output;
  std::string& error;
  PartInfo first;
  std::vector<std::string> byPart;  // the folders, part 1 first
  kesh::Ptr<sound::SoundDecoder> music;
  int sampleRate = 0;
  int channels = 0;
  std::int64_t soundDone = 0;
  std::vector<std::int16_t> sound;
  std::vector<std::uint8_t> picture;
  kesh::Ptr<VideoEncoder> encoder;
  std::string writing;
  bool replacing = false;
};

}  // namespace

bool joinParts(const std::string& output, const std::vector<std::string>& folders, std::string& error,
               const JoinProgress& progress, const JoinEncoding& encoding) {
  if (!ShowRenderer::isVideoPath(output)) {
    error = "cannot join into '" + output + "': give a video name ending in .mp4 or .mkv";
    return false;
  }
  Join join(output, error);
  // The && chain stops at the first step that fails, with `error` set by that step.
  return join.readParts(folders) && join.openOutput(encoding) && join.run(progress);
}

}  // namespace tovel::video
