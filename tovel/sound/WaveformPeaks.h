#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovel::sound {

// The minimum and maximum of a music file's samples (all channels) per
// block of kBlockFrames frames, computed once per file in a background
// thread by the decoders that play it (modules rendered at 44100 Hz, as the
// player renders them). Over the blocks lies a pyramid of levels, each
// holding the extremes of pairs of the level below, so that a span of any
// length costs at most two lookups per level.
//
// Made by a WaveformCache, which hands out the job that runs or ran for the
// same version of a file while someone still holds it. The last holder to
// let go cancels the thread and waits for it, within a chunk of decoding.
class WaveformPeaks {
public:
  static constexpr int kBlockFrames = 128;

  ~WaveformPeaks();
  WaveformPeaks(const WaveformPeaks&) = delete;
  WaveformPeaks& operator=(const WaveformPeaks&) = delete;

  // 0 to 1, the share of the file decoded; safe from any thread. Stays 0
  // for a format that does not tell its length, until the end.
  float getProgress() const { return progress.load(std::memory_order_relaxed); }
  bool isFinished() const { return finished.load(std::memory_order_acquire); }
  // Finished without peaks: the file cannot be decoded (getError() says why).
  bool hasFailed() const { return isFinished() && failed; }
  std::string getError() const;
  // Seconds, once known: from the start where the format tells its length,
  // else when finished; 0 before.
  double getDuration() const { return duration.load(std::memory_order_relaxed); }
  // Frames per second of the decoded music; 0 until finished.
  int getSampleRate() const { return isFinished() ? rate : 0; }

  // Min and max over the blocks that [from, to) seconds touch, from -1 to
  // 1; false while not ready, or when the span lies outside the music (a
  // span reaching past either end is cut to it).
  bool getRange(double from, double to, float& minimum, float& maximum) const;

private:
  friend class WaveformCache;
  // Starts decoding `path` in a thread of its own.
  explicit WaveformPeaks(const std::string& path);
  void run(const std::string& path);
  // False with `error` set when the file cannot be decoded.
  bool compute(const std::string& path, std::string& error);

  struct Level {
    std::vector<int16_t> minima, maxima;
  };

  std::atomic<bool> cancelled{false};
  std::atomic<bool> finished{false};
  std::atomic<float> progress{0.f};
  std::atomic<double> duration{0.0};
  // Written by the thread before `finished`, read-only after.
  std::vector<Level> levels;  // levels[0] per block; empty on failure
  int64_t frameCount = 0;
  bool failed = false;
  int rate = 0;
  mutable std::mutex mutex;
  std::string error;
  std::thread thread;
};

}  // namespace tovel::sound
