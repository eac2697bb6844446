#pragma once

#include <cmath>

namespace tovel::show {

// The musical time of a show: beats per minute, beats per bar and the time
// of the first downbeat. A show without a tempo (bpm 0) knows only seconds.
struct Tempo {
  // Limits a file or a user may give; outside them the tempo is refused.
  static constexpr double MIN_BPM = 1.0;
  static constexpr double MAX_BPM = 1000.0;
  static constexpr int MAX_BEATS_PER_BAR = 64;

  double bpm = 0.0;
  int beatsPerBar = 4;
  // Seconds from the show's start.
  double downbeat = 0.0;

  bool isSet() const { return bpm > 0.0; }
  // True for no tempo, or for one within the limits above.
  bool isValid() const {
    if (!isSet())
      return bpm == 0.0;
    return bpm >= MIN_BPM && bpm <= MAX_BPM && beatsPerBar >= 1 && beatsPerBar <= MAX_BEATS_PER_BAR &&
           std::isfinite(downbeat);
  }
  // Seconds per beat; only meaningful with a tempo.
  double getBeatLength() const { return 60.0 / bpm; }
  double getBarLength() const { return getBeatLength() * beatsPerBar; }
  // The beat position at `time`: 0 on the downbeat, negative before it.
  double getBeat(double time) const { return (time - downbeat) / getBeatLength(); }
  double getTimeOfBeat(double beat) const { return downbeat + beat * getBeatLength(); }

  bool operator==(const Tempo&) const = default;
};

}  // namespace tovel::show
