#pragma once

#include <cstddef>
#include <cstdint>
#include <kesh/Ptr.h>
#include <string>

// Turns a music file into 16-bit interleaved frames, mono or stereo, for
// the streaming thread. Formats: whatever libsndfile reads (WAV, FLAC,
// Ogg Vorbis, Opus, MP3, ...) and tracker modules (MOD, S3M, XM, IT, ...).
// The format is chosen from the file's content, never from its name.
// Not thread-safe: one thread at a time uses a decoder.
class SoundDecoder {
public:
  virtual ~SoundDecoder() = default;
  SoundDecoder(const SoundDecoder&) = delete;
  SoundDecoder& operator=(const SoundDecoder&) = delete;

  // Opens the bytes of `path` from `offset` on, `length` of them (0: to the
  // end of the file). Modules are rendered at `moduleRate` Hz. Null when the
  // file cannot be read or its content is no known format; `error` then
  // says why.
  [[nodiscard]] static kesh::Ptr<SoundDecoder> open(const std::string& path, int64_t offset, int64_t length,
                                            int moduleRate, std::string& error);

  // Frames per second of what read() delivers.
  virtual int getSampleRate() const = 0;
  // 1 or 2; files with more channels are mixed down to two.
  virtual int getChannelCount() const = 0;
  // The length in frames, or -1 when the format does not tell.
  virtual int64_t getFrameCount() const = 0;
  // Writes up to `frameCount` frames into `frames` (room for frameCount
  // times the channel count samples). Returns the frames written; 0 at the
  // end or after an error.
  virtual size_t read(int16_t* frames, size_t frameCount) = 0;
  // Moves to `frame` from the start. False when that lies past the end;
  // read() then delivers nothing until the next seek.
  virtual bool seek(int64_t frame) = 0;

protected:
  SoundDecoder() = default;
};
