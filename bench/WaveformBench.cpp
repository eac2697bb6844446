// The music's waveform peaks against decoding the music alone, side by
// side on one four-minute Ogg Vorbis file (beats made by the music tool's
// library into a temporary folder):
//  - DecodeOnly: the decoder that plays the file, read to the end in the
//    chunks the peaks job reads.
//  - Peaks: WaveformCache::request until finished (a fresh job each time:
//    the previous one is let go first).
// PeaksAgainstDecoding alternates the two and reports ratio = peaks time /
// decoding time. Target: at most 1.3.
#include <tovel/sound/SoundDecoder.h>
#include <tovel/sound/WaveformCache.h>
#include <tovel/sound/WaveformPeaks.h>

#include "BeatMusic.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Decodes the whole file; the frames read, or -1.
int64_t decodeAll(const std::string& path) {
  std::string error;
  auto decoder = tovel::sound::SoundDecoder::open(path, 0, 0, 44100, error);
  if (!decoder)
    return -1;
  std::vector<int16_t> frames(8192 * size_t(decoder->getChannelCount()));
  int64_t total = 0;
  while (size_t got = decoder->read(frames.data(), 8192))
    total += int64_t(got);
  return total;
}

bool computePeaks(const std::string& path) {
  tovel::sound::WaveformCache cache;
  std::shared_ptr<tovel::sound::WaveformPeaks> peaks = cache.request(path);
  while (!peaks->isFinished())
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  return !peaks->hasFailed();
}

void PeaksAgainstDecoding(benchmark::State& state) {
  char pattern[] = "/tmp/tovel-waveformbench-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string path = dir + "/four-minutes.ogg";
  std::string error;
  if (!music::writeSound(path, music::SoundFormat::OGG_VORBIS, music::kBeatMusicRate, 2,
                         music::renderBeatMusic({120.0, 0.25, 240.0}), error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  double decoding = 0, peaks = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    if (decodeAll(path) <= 0) {
      state.SkipWithError("cannot decode");
      break;
    }
    decoding += since(start);
    start = Clock::now();
    if (!computePeaks(path)) {
      state.SkipWithError("no peaks");
      break;
    }
    peaks += since(start);
  }
  const double n = double(state.iterations());
  state.counters["decode_s"] = decoding / n;
  state.counters["peaks_s"] = peaks / n;
  state.counters["ratio"] = decoding > 0 ? peaks / decoding : -1;
  std::filesystem::remove_all(dir);
}
BENCHMARK(PeaksAgainstDecoding)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
