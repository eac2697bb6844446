/*
 * Streams samples to disk behind a 44-byte header that is written twice. open() writes it first
 * with a size of zero, which leaves the file position where the samples begin. write() then
 * appends and counts bytes, and finish() goes back to fill in the counted size. A failed write()
 * clears a shared flag, so later writes are refused, while the first errno is kept for getError().
 */
#include <tovel/video/WaveWriter.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tovel::video {

namespace {

void put16(unsigned char* at, std::uint32_t value) {
  at[0] = value & 0xff;
  at[1] = (value >> 8) & 0xff;
}

void put32(unsigned char* at, std::uint32_t value) {
  put16(at, value & 0xffff);
  put16(at + 2, value >> 16);
}

// RIFF sizes are 32 bits; a longer recording keeps its samples and says
// the largest size the header can hold.
constexpr std::uint64_t kMaxDataBytes = 0xffffffffu - 36;

}  // namespace

kesh::Ptr<WaveWriter> WaveWriter::open(const std::string& path, int sampleRate, int channels,
                                       std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    return nullptr;
  }
  // The writer owns the file from here: if the header fails, its destructor closes it, after the
  // error text has been taken from errno.
  kesh::Ptr<WaveWriter> writer(new WaveWriter(file, sampleRate, channels));
  if (!writer->writeHeader()) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    return nullptr;
  }
  return writer;
}

WaveWriter::WaveWriter(std::FILE* file, int sampleRate, int channels)
    : file(file), sampleRate(sampleRate), channels(channels) {}

WaveWriter::~WaveWriter() {
  (void)finish();
}

bool WaveWriter::writeHeader() {
  unsigned char header[44];
  // At the cap, 36 + 4294967259 is exactly 0xffffffff, so the RIFF size below cannot wrap.
  std::uint32_t data = std::uint32_t(std::min(dataBytes, kMaxDataBytes));
  std::memcpy(header, "RIFF", 4);
  put32(header + 4, 36 + data);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  put32(header + 16, 16);
  put16(header + 20, 1);  // PCM
  put16(header + 22, std::uint32_t(channels));
  put32(header + 24, std::uint32_t(sampleRate));
  // Bytes per second: 48000 Hz stereo gives 48000 * 2 * 2 = 192000.
  put32(header + 28, std::uint32_t(sampleRate * channels * 2));
  put16(header + 32, std::uint32_t(channels * 2));
  put16(header + 34, 16);
  std::memcpy(header + 36, "data", 4);
  put32(header + 40, data);
  return std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof(header), file) == sizeof(header);
}

bool WaveWriter::write(const std::int16_t* frames, std::size_t frameCount) {
  if (!file || !ok)
    return false;
  std::size_t samples = frameCount * std::size_t(channels);
  // Little-endian on disk, whatever the machine.
  unsigned char buffer[4096];
  std::size_t done = 0;
  while (done < samples) {
    std::size_t count = std::min(samples - done, sizeof(buffer) / 2);
    // A negative sample keeps its two's complement bits: -2 becomes 0xfffe, stored as fe ff.
    for (std::size_t i = 0; i < count; i++)
      put16(buffer + 2 * i, std::uint16_t(frames[done + i]));
    if (std::fwrite(buffer, 2, count, file) != count) {
      cause = errno;
      return ok = false;
    }
    done += count;
  }
  // Reached only when stdio took the whole call.
  dataBytes += samples * 2;
  return true;
}

bool WaveWriter::finish() {
  if (!file)
    return ok;
  // Data still in the stdio buffer meets a full disk here.
  const bool flushed = std::fflush(file) == 0;
  if (!flushed && cause == 0)
    cause = errno;
  // Must precede fclose(), and runs even after a failed flush.
  const bool header = writeHeader();
  if (!header && cause == 0)
    cause = errno;
  const bool closed = std::fclose(file) == 0;
  if (!closed && cause == 0)
    cause = errno;
  ok = ok && flushed && header && closed;
  // A second call, such as the destructor's, now returns the stored result.
  file = nullptr;
  return ok;
}

std::string WaveWriter::getError() const {
  if (ok)
    return {};
  return cause ? std::strerror(cause) : "the file could not be written";
}

}  // namespace tovel::video
