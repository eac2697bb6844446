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
// constructor; the destructor cancels and joins, within a chunk of decoding
// (the search that follows the decoding looks at four minutes at most and
// takes a fraction of a second).
//
// The beat is fitted over the whole piece from its onsets (the sharpest
// rises of loudness of the mono mix, placed to a block of 1.5 ms). Their
// phase coherence at candidate periods gives the levels the music is in
// step with (searched for in the first four minutes): its beat, its
// eighths, its bars. aubio's beat tracker, run over the same mix, adds its
// own period as one more candidate. The beat is the fastest level whose
// points nearly all carry onsets, or the slower one the tracker follows
// when that one's points are clearly louder (the faster then holds the
// notes between beats). A straight line through the onsets at every point
// of that grid gives the tempo. The first beat is the earliest point of
// the grid from which on the grid's points carry onsets: the music's
// first downbeat-like beat.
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
