#pragma once

#include <kesh/Ptr.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tovel::video {

// What a video file holds: pictures of one size at a fixed rate, and
// optionally sound.
struct VideoFormat {
  unsigned width = 640;
  unsigned height = 480;
  // fps / fpsDenominator frames a second: 30000 / 1001 for NTSC's 29.97.
  unsigned fps = 60;
  unsigned fpsDenominator = 1;
  // Keeps the pictures' alpha: FFV1 (lossless, RGBA) in ".mkv", ProRes
  // 4444 (yuva444p10le) in ".mov"; no other container takes it.
  bool alpha = false;
  // H.264 only: 8 (yuv420p) or 10 bits a sample (yuv420p10le, High 10).
  unsigned bits = 8;
  // H.264 only: the constant rate factor, 0 (lossless) to 51, and the
  // x264 preset; -1 and empty for 18 and "superfast".
  int crf = -1;
  std::string preset;
  // Of the sound given to addSound(); 0 channels: the file has no sound.
  int sampleRate = 44100;
  int channels = 0;
};

// Writes a video file, the container chosen by the name's suffix (".mp4",
// ".mkv", ".mov"): H.264 in yuv420p or yuv420p10le (BT.709, limited range)
// from libx264, or with alpha FFV1 or ProRes 4444 (VideoFormat), and AAC
// sound at 48 kHz stereo, whatever rate and channel count it is fed.
// Pictures and sound go in as they come and are encoded in order on a
// thread of the encoder's own, so that the caller draws the next picture
// meanwhile; finish() (or the destructor) waits for it, drains the
// encoders and closes the file, which then plays even when it holds fewer
// pictures than planned. One thread calls the public functions.
class VideoEncoder {
public:
  // Null, with `error` set to one line for the user, when the file cannot
  // be written, the size cannot be encoded (H.264 in yuv420p wants even
  // sides) or an encoder is missing. Messages name the file `shownAs`
  // (the path itself when empty): a caller that writes under a temporary
  // name gives the name the user knows.
  [[nodiscard]] static kesh::Ptr<VideoEncoder> open(const std::string& path, const VideoFormat& format,
                                                    std::string& error, const std::string& shownAs = {});
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // One picture of width × height RGBA bytes, top row first, shown for
  // 1/fps seconds after the previous one. False after a failure. To
  // 8-bit yuv420p it is converted by convertToYuv420 (Yuv420.h), on the
  // encoding thread: the bytes YuvConverter gives for the same picture.
  bool addPicture(const std::uint8_t* rgba);
  // True when the stream is 8-bit yuv420p, so that it takes pictures
  // already converted (addYuvPicture) and converts nothing itself.
  bool takesYuv420() const;
  // One picture as yuv420p: width × height Y bytes, then (width / 2) ×
  // (height / 2) U bytes and as many V bytes, each plane top row first,
  // BT.709 limited range. Only when takesYuv420().
  bool addYuvPicture(const std::uint8_t* yuv);
  // The x264 presets ("ultrafast" to "placebo"), and their names for a
  // message, comma-separated.
  static bool isPreset(const std::string& name);
  static std::string presetNames();

  // `frameCount` interleaved 16-bit frames of the format's rate and
  // channel count; ignored for a file without sound.
  bool addSound(const std::int16_t* frames, std::size_t frameCount);
  // Drains the encoders and writes the file's index. Harmless twice.
  bool finish();

  // The failure, one line; empty when none. Read it after a call
  // returned false. A file that could not be written says so with the
  // system's cause ("cannot write 'out.mkv': No space left on device").
  const std::string& getError() const { return error; }

private:
  struct State;
  VideoEncoder();
  bool fail(const std::string& what, int code = 0);
  // The caller's side: copies the bytes into the queue, waiting while it
  // is full; false once encoding failed.
  enum class Job { RGBA, YUV, SOUND };
  bool enqueue(Job kind, const void* bytes, std::size_t size, std::size_t soundFrames);
  // The encoding thread's loop, and what it does with each job.
  void work();
  bool encodePicture(const std::uint8_t* bytes, bool yuv);
  bool encodeSound(const std::int16_t* frames, std::size_t frameCount);
  bool sendSound(bool flush);
  bool drain(int streamIndex);

  State* state = nullptr;
  std::string error;
  bool finished = false;
};

}  // namespace tovel::video
