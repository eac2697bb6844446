// Feeds arbitrary bytes to the FFmpeg music decoder. Whatever opens is
// decoded to its end (at most a minute of it), then sought to a few
// frames: a seek to 0 must give the very frames the first decode gave, a
// seek never lands on more frames than the first decode found, and a
// length claim is either none or at most a day.
//
// Seed corpus (corpus/SoundMediaDecoderFuzz/): a tenth of a second of a
// sine as AAC in M4A (index first and last), raw AAC, Opus in WebM, MP4
// and three-channel Matroska, mono WMA, and an M4A cut inside its index.

#include "FuzzSupport.h"

#include <tovel/sound/SoundMediaDecoder.h>

#include <kesh/Log.h>

// FFmpeg's own log would drown the fuzzer's output: errors in the input
// are the common case here.
extern "C" {
#include <libavutil/log.h>
}

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using tovel::sound::SoundMediaDecoder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = (delete kesh::Log::setSink(new fuzz::QuietLog), av_log_set_level(AV_LOG_QUIET), true);
  (void)quiet;
  if (size == 0)
    return 0;
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (!file)
    return 0;
  std::string error;
  kesh::Ptr<SoundMediaDecoder> decoder = SoundMediaDecoder::open(file, 0, std::int64_t(size), error);
  if (!decoder) {
    if (error.empty())
      __builtin_trap();
    return 0;
  }
  const int rate = decoder->getSampleRate();
  if (rate < 1 || decoder->getChannelCount() != 2)
    __builtin_trap();
  const std::int64_t claimed = decoder->getFrameCount();
  if (claimed < -1 || claimed > std::int64_t(24) * 3600 * rate)
    __builtin_trap();

  constexpr std::size_t kChunk = 4096;
  const std::size_t limit = std::size_t(60) * std::size_t(rate);
  std::vector<std::int16_t> first, chunk(2 * kChunk);
  while (first.size() / 2 < limit) {
    const std::size_t got = decoder->read(chunk.data(), kChunk);
    if (got > kChunk)
      __builtin_trap();
    if (got == 0)
      break;
    first.insert(first.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(2 * got));
  }
  const std::int64_t decoded = std::int64_t(first.size() / 2);

  for (std::int64_t frame : {decoded / 2, decoded + rate, std::int64_t(0)}) {
    if (!decoder->seek(frame))
      continue;
    std::size_t got = decoder->read(chunk.data(), kChunk);
    if (frame >= decoded && decoded < std::int64_t(limit) && got > 0)
      __builtin_trap();
    if (frame == 0) {
      const std::size_t expected = std::min<std::size_t>(kChunk, std::size_t(decoded));
      if (got != expected || std::memcmp(chunk.data(), first.data(), 2 * got * sizeof(std::int16_t)) != 0)
        __builtin_trap();
    }
  }
  return 0;
}
