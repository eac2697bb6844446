#pragma once

#include <tovel/sound/AnalysisRows.h>
#include <tovel/sound/AnalysisValues.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovel::sound {

// The music's analysis over its whole length, computed once per file in a
// background thread by the decoders that play it (modules rendered at
// 44100 Hz, as the player renders them), at kStepRate steps a second of
// music time: step s looks at the 1024 samples of the mono mix that end
// at s / kStepRate seconds (silence before the start and after the end).
// Each step's spectrum smooths over all the steps before it, and the band
// levels follow with their attack and release, so the values of a time
// depend on that time and the music alone: a seek, a render and playing
// through give the same numbers, at any frame rate.
//
// The levels are each band's power in decibels (FrequencyAnalyser's
// bands; the whole sound for `level`), -40 dB (0) to -10 dB (1),
// following a rise with a time constant of kAttack seconds and a fall
// with one of kRelease (a jump from 0 to 1 shows 0.63 after kAttack).
// The beat envelope is 1 on each beat and halves every kBeatHalfLife
// seconds: beats of a tempo grid the caller gives, else the onsets the
// analysis found (the sharpest rises of the spectrum, placed a half
// window earlier, where the window weighs them most).
//
// Until the analysis is finished (well under a second for a few minutes
// of music, most of it decoding) every value is 0; the frame never waits
// for it. The tables take about 62 KB a second of music (3.7 MB a
// minute): a spectrum and a wave row per step.
class MusicAnalysis {
public:
  static constexpr int kStepRate = 60;
  static constexpr double kAttack = 0.01;
  static constexpr double kRelease = 0.25;
  static constexpr double kBeatHalfLife = 0.1;

  // Starts analysing `path` in a thread of its own. The destructor
  // cancels it and waits, within a chunk of decoding.
  explicit MusicAnalysis(const std::string& path);
  ~MusicAnalysis();
  MusicAnalysis(const MusicAnalysis&) = delete;
  MusicAnalysis& operator=(const MusicAnalysis&) = delete;

  const std::string& getPath() const { return path; }
  // 0 to 1, the share of the file analysed; stays 0 for a format that
  // does not tell its length, until the end. Safe from any thread.
  float getProgress() const { return progress.load(std::memory_order_relaxed); }
  bool isFinished() const { return finished.load(std::memory_order_acquire); }
  // Finished without an analysis: the file cannot be decoded (getError()
  // says why).
  bool hasFailed() const { return isFinished() && failed; }
  std::string getError() const;
  // Frames per second of the decoded music; 0 until finished.
  int getSampleRate() const { return isFinished() ? rate : 0; }

  // The values at `time` seconds of music. With a beat length above 0 the
  // beats fall on downbeat + n * beatLength for every whole n; with 0 on
  // the onsets. All zero (rows included, the wave at 128) before the
  // analysis is finished, and before the start or past the end.
  void getValues(double time, double beatLength, double downbeat, AnalysisValues& values,
                 AnalysisRows* rows = nullptr) const;
  // The highest band levels of the steps within [from, to) seconds (at
  // least the step at `from`); false while not finished or outside the
  // music.
  bool getBandRange(double from, double to, float& low, float& mid, float& high) const;
  // The onsets found, seconds; empty until finished.
  const std::vector<double>& getOnsets() const;

  // 1 at 0 seconds after a beat, halving every kBeatHalfLife; 0 before it.
  static float beatEnvelope(double sinceBeat);

private:
  void run();
  bool analyse(std::string& error);

  struct Step {
    float low, mid, high, level;
  };

  std::string path;
  std::atomic<bool> cancelled{false};
  std::atomic<bool> finished{false};
  std::atomic<float> progress{0.f};
  // Written by the thread before `finished`, read-only after.
  int rate = 0;
  bool failed = false;
  std::vector<Step> steps;
  std::vector<std::uint8_t> spectra;  // AnalysisRows::kWidth per step
  std::vector<std::uint8_t> waves;    // the same
  std::vector<double> onsets;
  std::vector<double> noOnsets;
  mutable std::mutex mutex;
  std::string error;
  std::thread thread;
};

}  // namespace tovel::sound
