#pragma once

#include <cstddef>
#include <cstdint>
#include <kesh/Ptr.h>
#include <string>

namespace tovel::sound {

// Turns a music file into 16-bit interleaved stereo frames, for the
// streaming thread and for renders, which so play and write the same
// samples. Formats: whatever libsndfile reads (WAV, FLAC, Ogg Vorbis, Ogg
// Opus, MP3, ...), then tracker modules (MOD, S3M, XM, IT, ...), then
// whatever FFmpeg decodes (AAC in M4A or MP4, Opus in Matroska or WebM,
// WMA, a video's sound track, ...), tried in that order. The format is
// chosen from the file's content, never from its name.
// Not thread-safe: one thread at a time uses a decoder.
class SoundDecoder {
public:
  virtual ~SoundDecoder() = default;
  SoundDecoder(const SoundDecoder&) = delete;
  SoundDecoder& operator=(const SoundDecoder&) = delete;

  // Opens the bytes of `path` from `offset` on, `length` of them (0: to the
  // end of the file). Modules are rendered at `moduleRate` Hz. Only a
  // regular file is read: a FIFO, a device or a folder is refused at once,
  // without waiting on it. Null when the file cannot be read or its content
  // is no known format; `error` then says why, for a file that none of the
  // three libraries reads with each one's reason ("libsndfile: ...;
  // libopenmpt: ...; FFmpeg: ...").
  [[nodiscard]] static kesh::Ptr<SoundDecoder> open(const std::string& path, int64_t offset, int64_t length,
                                            int moduleRate, std::string& error);
  // The whole file, for an analysis that reads it from start to end
  // (modules rendered at 44100 Hz); null with `why` set to "Cannot decode
  // PATH: REASON".
  [[nodiscard]] static kesh::Ptr<SoundDecoder> openWhole(const std::string& path, std::string& why);

  // Frames per second of what read() delivers.
  virtual int getSampleRate() const = 0;
  // Always 2: mono is doubled onto both sides at its own level, and more
  // channels are mixed down by the standard downmix.
  virtual int getChannelCount() const = 0;
  // The length in frames, or -1 when the file does not tell it (a stream,
  // a truncated Ogg). A claim read from the file, never a size to allocate:
  // the music may end sooner.
  virtual int64_t getFrameCount() const = 0;
  // Writes up to `frameCount` frames into `frames` (room for frameCount
  // times the channel count samples). Returns the frames written; 0 at the
  // end or after an error.
  virtual size_t read(int16_t* frames, size_t frameCount) = 0;
  // Moves to `frame` from the start, exactly: read() then delivers what
  // reading from the start delivers from that frame on. False when that
  // lies past the end; read() then delivers nothing until the next seek.
  virtual bool seek(int64_t frame) = 0;

protected:
  SoundDecoder() = default;
};

}  // namespace tovel::sound
