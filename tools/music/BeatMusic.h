#pragma once

// Music at a known tempo, for checking what the editor finds in music:
// tempo detection and waveforms. tools/make_music writes it on request;
// tests make it into a temporary folder at run time.

#include <string>
#include <vector>

namespace music {

constexpr int kBeatMusicRate = 44100;

enum class BeatPattern {
  // A kick on each beat and a quiet closed hat half way between beats (so
  // that a detector locking onto the off-beats shows).
  CLICK,
  // A band in 4/4, bar 1 beat 1 at firstBeat: kick on 1 and 3 (and on the
  // off-beat before 3 in every other bar), snare on 2 and 4, closed hats
  // on swung eighths (the off-beat one 3/5 of the way through the beat) with
  // an open hat closing every second bar, a bass note on every off-beat
  // (swung too) over Am - F - C - G, a soft pad on each bar, and a fill
  // closing every eighth bar (snare sixteenths over beats 3 and 4 in place
  // of the hats and the last snare) with a crash on the bar after it.
  GROOVE,
};

struct BeatMusic {
  double bpm = 120.0;
  double firstBeat = 0.25;  // seconds from the start to the first kick
  double length = 20.0;     // seconds
  BeatPattern pattern = BeatPattern::CLICK;
};

// Interleaved stereo at kBeatMusicRate, in `music.pattern`, every kick and
// snare starting exactly on its beat. Nothing sounds before firstBeat.
// Peaks stay under full scale.
std::vector<float> renderBeatMusic(const BeatMusic& music);

enum class SoundFormat { WAV, OGG_VORBIS };

// Writes interleaved samples (channels of them per frame) through
// libsndfile, in small pieces. `quality` (0 to 1) is Vorbis's. False with
// `error` set when the file cannot be written.
bool writeSound(const std::string& path, SoundFormat format, int rate, int channels,
                const std::vector<float>& samples, std::string& error, double quality = 0.4);

// The bytes of a four-channel tracker module (ProTracker layout): a kick
// sample on every beat, `beats` of them, the first `firstRow` rows from
// the start. Four rows make a beat and a row lasts 2.5 * speed / bpm
// seconds (`speed` ticks of 2.5 / bpm s; `bpm` lies in 32 to 255, `speed`
// in 1 to 31). At the default speed a beat lasts 60 / bpm seconds: at 120,
// row 2 is 0.25 s. At most 128 patterns of 64 rows: at speed 31 and 32 bpm
// that is over five hours.
std::string beatModule(int bpm, int firstRow, int beats, int speed = 6);

}  // namespace music
