#pragma once

#include <kesh/Path.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tovel::sound {

struct TempoEstimate {
  double bpm = 0;
  double firstBeat = 0;  // first beat in seconds from the music's start
};

// Analyses a music file in a background thread, decoding it with the same
// decoders that play it (every format we play, tracker modules included,
// modules rendered at 44100 Hz as the player renders them). Starts in the
// constructor; the destructor cancels and joins, within a chunk of decoding.
//
// aubio's beat tracker runs over the mono mix. Its beats set the grid: the
// tempo from a straight line fitted through them, each beat first moved to
// the sharpest rise of loudness within a few milliseconds (the tracker
// reports on a coarse step and a little late). The first beat is the
// earliest point of that grid from which on the grid's points carry
// onsets: the music's first downbeat-like beat, which may come before the
// tracker has settled.
class TempoDetector {
public:
  explicit TempoDetector(const kesh::Path& path);
  ~TempoDetector();
  TempoDetector(const TempoDetector&) = delete;
  TempoDetector& operator=(const TempoDetector&) = delete;

  // 0 to 1, the share of the file analysed; safe from any thread. Stays 0
  // for a format that does not tell its length, until the end.
  float getProgress() const { return progress.load(std::memory_order_relaxed); }
  bool isFinished() const { return finished.load(std::memory_order_acquire); }
  // After isFinished(): the estimate, or nullopt when the analysis failed
  // (getError() says why, e.g. the file cannot be decoded). Nullopt before.
  std::optional<TempoEstimate> getResult() const;
  // Empty unless the analysis failed.
  std::string getError() const;

private:
  void run(const std::string& path);
  // False with `error` set when no steady beat was found.
  bool analyse(const std::string& path, TempoEstimate& estimate, std::string& error);

  std::atomic<bool> cancelled{false};
  std::atomic<bool> finished{false};
  std::atomic<float> progress{0.f};
  // Written once by the thread before `finished`.
  mutable std::mutex mutex;
  std::optional<TempoEstimate> result;
  std::string error;
  std::thread thread;
};

}  // namespace tovel::sound
