/*
 * Builds a WAV file in memory: a 44-byte header, then the samples as 16-bit integers.
 */
#include "WaveFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace test {

namespace {

// Appends the low `size` bytes, lowest first, as RIFF wants: put(bytes, 16, 4) adds 10 00 00 00.
void put(std::string& bytes, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i)
    bytes += char((value >> (8 * i)) & 0xff);
}

}  // namespace

std::string waveFile(const std::vector<float>& samples, int rate) {
  const std::uint32_t data = std::uint32_t(samples.size() * 2);
  std::string bytes = "RIFF";
  // Counts what follows this field: 44 header bytes less the first 8, plus the samples.
  put(bytes, 36 + data, 4);
  bytes += "WAVEfmt ";
  put(bytes, 16, 4);
  put(bytes, 1, 2);  // PCM
  put(bytes, 1, 2);  // mono
  put(bytes, std::uint32_t(rate), 4);
  put(bytes, std::uint32_t(rate) * 2, 4);
  put(bytes, 2, 2);
  put(bytes, 16, 2);
  bytes += "data";
  put(bytes, data, 4);
  for (float s : samples) {
    // Clamped first, so the result fits 16 bits: 1 gives 32767 and -1 gives -32767.
    const long v = std::lround(std::clamp(s, -1.f, 1.f) * 32767.f);
    put(bytes, std::uint32_t(std::int16_t(v)) & 0xffffu, 2);
  }
  return bytes;
}

}  // namespace test
