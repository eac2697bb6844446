#pragma once

#include <kesh/Image.h>
#include <kesh/Ptr.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tovel::sound {
class SoundDecoder;
}

namespace tovel::GL {
class FramebufferCanvas;
}

namespace tovel::show {
class Player;
}

namespace tovel::video {

class VideoEncoder;
class WaveWriter;
class YuvConverter;

// What to render and where.
struct RenderSettings {
  // A name ending in ".mp4", ".mkv" or ".mov" is a video file; anything else is a
  // folder (made when missing) for "frame_000000.png" onwards and
  // "music.wav". A video is written under a hidden temporary name beside
  // it and takes its name only once it is whole, so a file already there
  // stays as it was until then, and for good when the render fails. A
  // folder loses the frames and music.wav of an earlier render when the
  // render starts (only those names: nothing else in it is touched).
  std::string output;
  unsigned width = 640;
  unsigned height = 480;
  // fps / fpsDenominator frames a second (30000 / 1001 for 29.97); frame k
  // shows from + k · fpsDenominator / fps, computed for each frame.
  unsigned fps = 60;
  unsigned fpsDenominator = 1;
  // The show's background is transparent: each frame starts cleared to
  // transparent black and keeps the alpha the show's drawing leaves (a
  // "Clear screen" makes it opaque). Frames are RGBA PNGs; a video is FFV1
  // in ".mkv" or ProRes 4444 in ".mov". Without it PNGs are RGB and every
  // pixel is opaque.
  bool alpha = false;
  // For H.264 (VideoFormat): 8 or 10 bits a sample, the CRF (-1: 18) and
  // the x264 preset (empty: "superfast").
  unsigned bits = 8;
  int crf = -1;
  std::string preset;
  // Show seconds; a negative `to` means the show's end. A range must
  // start before the show's end; a `to` past the end is taken as the end
  // (with a warning logged).
  double from = 0.0;
  double to = -1.0;
  // Nonzero: only part `part` (1 to `parts`) of the range's frames
  // (RenderParts.h), into a folder: its frames keep their numbers in the
  // whole range, "part.txt" describes the part, and part 1 also holds the
  // music of the whole range as "music.wav". No other part has sound.
  unsigned part = 0;
  unsigned parts = 0;
};

// Renders a show through its player, one frame per renderFrame() call, so
// that a caller can keep a window alive in between. Frame k shows the time
// from + k / rate exactly (the rate fps / fpsDenominator), whatever the machine's speed: the player's clock
// is set, not read. The frames are drawn by the player itself into an
// offscreen framebuffer of the asked size, the same way playback draws on
// the screen. The show's music is decoded by the sound layer over the same
// range, in step with the frames.
//
// A render that begins inside an effect that reads its own earlier frames
// (Effect::readsEarlierFrames: feedback, a layer read before it is drawn)
// first draws, without writing them, the frames of its grid (from - k /
// fps) back to that effect's start: frame k of a render then equals the
// frame of the same time in a render from 0, or from any earlier time on
// the same grid, byte for byte.
//
// An 8-bit H.264 video gets its frames converted to yuv420p on the GPU
// (YuvConverter) and read back a frame or two behind the drawing; the
// pictures reach the encoder in order, the last ones in finish(). On a
// software rasterizer, or where the GPU pass cannot be made, the encoder
// converts the RGBA frames itself, to the very same bytes
// (convertToYuv420).
//
// Borrows the player, which must outlive the renderer; moves its clock and
// leaves it at the last frame's time. Needs a current GL context from
// open() until it is destroyed.
class ShowRenderer {
public:
  // Null, with `error` set to one line for the user, when the range is
  // empty, the output cannot be written, an encoder is missing or the
  // framebuffer cannot be made. A show whose music cannot be decoded
  // renders without sound, with a warning logged.
  [[nodiscard]] static kesh::Ptr<ShowRenderer> open(show::Player& player, const RenderSettings& settings,
                                                    std::string& error);
  ~ShowRenderer();
  ShowRenderer(const ShowRenderer&) = delete;
  ShowRenderer& operator=(const ShowRenderer&) = delete;

  static bool isVideoPath(const std::string& path);

  // Renders and writes the next frame with its sound. False after the
  // last frame or a failure (getError() then says which).
  bool renderFrame();
  // Writes what is pending and closes the output; what was rendered so
  // far stays playable, and a video takes its name. After a failure (or
  // with no frame rendered) the video's temporary file is removed and
  // whatever had the name before keeps it. Harmless twice.
  bool finish();

  std::size_t getFramesDone() const { return framesDone; }
  std::size_t getFrameCount() const { return frameCount; }
  bool isComplete() const { return framesDone == frameCount; }
  // The show time frame k (of this render, or of this part) shows.
  double getFrameTime(std::size_t frame) const;
  // The place of frame 0 in the whole range: 0 unless this is a part.
  std::size_t getFirstFrame() const { return firstFrame; }
  // The frames drawn before the first one to settle feedback (preRoll).
  std::size_t getPreRolledFrames() const { return preRolled; }
  const RenderSettings& getSettings() const { return settings; }
  const std::string& getError() const { return error; }

private:
  ShowRenderer(show::Player& player, const RenderSettings& settings);
  bool openMusic();
  void preRoll();
  bool removeEarlierRender();
  void drawFrame(double time);
  bool writeFrameFile();
  // Hands the converted pictures to the encoder, oldest first, until
  // `keep` are still being read back.
  bool handOverPictures(std::size_t keep);
  bool writeSound();
  bool writeRangeSound(std::size_t rangeFrames);
  bool finishVideo(bool ok);

  show::Player& player;
  RenderSettings settings;
  std::size_t frameCount = 0;
  std::size_t framesDone = 0;
  // The place of frame 0 in the whole range: nonzero for a part.
  std::size_t firstFrame = 0;
  std::string error;
  bool finished = false;
  std::size_t preRolled = 0;

  kesh::Ptr<GL::FramebufferCanvas> canvas;
  kesh::Ptr<YuvConverter> converter;
  std::vector<std::uint8_t> pixels;
  kesh::Ptr<VideoEncoder> encoder;
  std::string writing;     // the video's temporary name while it is written
  bool replacing = false;  // something had the output's name before
  kesh::Ptr<WaveWriter> wave;
  kesh::Ptr<kesh::Image> image;  // the folder's frames, one image reused

  kesh::Ptr<sound::SoundDecoder> music;
  int sampleRate = 0;
  int channels = 0;
  std::int64_t soundFramesDone = 0;  // since `from`
  std::vector<std::int16_t> sound;
};

}  // namespace tovel::video
