#pragma once

#include <kesh/Ptr.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tovel::video {

// Writes 16-bit PCM into a RIFF WAVE file as it comes. The header's sizes
// are written again by finish() (or the destructor), so a file cut short
// still says how much it holds.
class WaveWriter {
public:
  // Null, with `error` set, when the file cannot be created.
  [[nodiscard]] static kesh::Ptr<WaveWriter> open(const std::string& path, int sampleRate, int channels,
                                                  std::string& error);
  ~WaveWriter();
  WaveWriter(const WaveWriter&) = delete;
  WaveWriter& operator=(const WaveWriter&) = delete;

  // `frameCount` interleaved frames. False when the disk refused them.
  bool write(const std::int16_t* frames, std::size_t frameCount);
  // Writes the sizes and closes the file. Harmless twice.
  bool finish();
  // Why a write or finish() failed, from the system ("No space left on
  // device"); empty when nothing failed.
  std::string getError() const;

private:
  WaveWriter(std::FILE* file, int sampleRate, int channels);
  bool writeHeader();

  std::FILE* file;
  int sampleRate;
  int channels;
  std::uint64_t dataBytes = 0;
  bool ok = true;
  int cause = 0;  // errno of the first failure
};

}  // namespace tovel::video
