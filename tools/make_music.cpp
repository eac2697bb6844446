// Synthesises the demo's music and writes it as Ogg Vorbis (stereo,
// 44100 Hz) to data/brindel.ogg, or to the path given as the argument.
//
// 120 beats per minute in 4/4: a beat is 0.5 s, a bar 2 s; 30 bars, 60 s.
// The chords go round Am - F - C - G, one bar each; the bass follows the
// roots. Sections (bars, seconds):
//   intro    bars  1-4    0-8 s   pad fading in, long bass notes
//   build    bars  5-12   8-24 s  kick on every beat, bass in quarters,
//                                 hats on the off-beats from bar 9,
//                                 a snare roll rising through bar 12
//   main     bars 13-20  24-40 s  everything: bass in eighths, snare on
//                                 2 and 4, an arpeggio in eighths
//   peak     bars 21-24  40-48 s  arpeggio in sixteenths, open hats
//   outro    bars 25-28  48-56 s  no snare; everything fades
//   ending   bars 29-30  56-60 s  a last A minor chord dying away
// The fade runs from 48 s to silence at 60 s. The program prints the
// section boundaries and the level of each section.
//
//   make_music --beats BPM FIRST_BEAT SECONDS PATH
// writes music at a known tempo instead (see BeatMusic.h): a kick on every
// beat from FIRST_BEAT seconds on, as WAV, Ogg Vorbis or a tracker module
// by the suffix of PATH (.wav, .ogg, .mod). A module takes a whole number
// of beats per minute and a first beat on a row (a quarter beat).
//
//   make_music --groove BPM FIRST_BEAT SECONDS PATH
// writes a band at a known tempo the same way (kick, snare, swung hats, an
// off-beat bass, a pad, a fill every eight bars; see BeatMusic.h), bar 1
// beat 1 at FIRST_BEAT seconds, as WAV or Ogg Vorbis.
#include "BeatMusic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kBeat = 0.5;
constexpr double kBar = 4 * kBeat;
constexpr int kBars = 30;
constexpr double kLength = kBars * kBar;
constexpr double kFadeStart = 48.0;

struct Section {
  const char* name;
  int firstBar;  // from 0
  int bars;
};

const Section kSections[] = {
    {"intro", 0, 4}, {"build", 4, 8}, {"main", 12, 8}, {"peak", 20, 4}, {"outro", 24, 4}, {"ending", 28, 2},
};

const Section& sectionOf(int bar) {
  for (const Section& s : kSections)
    if (bar >= s.firstBar && bar < s.firstBar + s.bars)
      return s;
  return kSections[std::size(kSections) - 1];
}

bool in(int bar, const char* name) {
  return std::strcmp(sectionOf(bar).name, name) == 0;
}

double midiHz(int note) {
  return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Am, F, C, G: root in the bass octave, then the pad's three notes.
struct Chord {
  int root;
  int pad[3];
};
const Chord kProgression[4] = {
    {45, {57, 60, 64}},  // A minor: A2; A3 C4 E4
    {41, {57, 60, 65}},  // F major: F2; A3 C4 F4
    {48, {55, 60, 64}},  // C major: C3; G3 C4 E4
    {43, {55, 59, 62}},  // G major: G2; G3 B3 D4
};

class Mix {
public:
  Mix() : left(size_t(kLength * kRate) + kRate), right(left.size()) {}

  // Adds `value` at `second` + `i` samples, panned from -1 (left) to 1.
  void add(double second, size_t i, double value, double pan) {
    size_t at = size_t(second * kRate) + i;
    if (at >= left.size())
      return;
    double angle = (pan + 1) * M_PI / 4;
    left[at] += float(value * std::cos(angle));
    right[at] += float(value * std::sin(angle));
  }

  std::vector<float> left, right;
};

unsigned noiseState = 22222;
double noise() {
  noiseState = noiseState * 1664525u + 1013904223u;
  return double(noiseState >> 8) / double(1u << 23) - 1.0;
}

// A soft, slightly detuned organ-like voice: a few harmonics falling away.
void pad(Mix& mix, double start, double length, int note, double level) {
  const double attack = 0.35, release = 0.6;
  size_t count = size_t((length + release) * kRate);
  for (int voice = 0; voice < 2; ++voice) {
    double hz = midiHz(note) * (voice ? 1.0023 : 0.9977);
    double pan = voice ? 0.45 : -0.45;
    for (size_t i = 0; i < count; ++i) {
      double t = double(i) / kRate;
      double env = std::min(1.0, t / attack);
      if (t > length)
        env *= std::max(0.0, 1 - (t - length) / release);
      double v = 0;
      for (int k = 1; k <= 5; ++k)
        v += std::sin(2 * M_PI * hz * k * t) / std::pow(k, 1.8);
      mix.add(start, i, level * env * v, pan);
    }
  }
}

void bass(Mix& mix, double start, double length, int note, double level) {
  double hz = midiHz(note);
  size_t count = size_t((length + 0.05) * kRate);
  for (size_t i = 0; i < count; ++i) {
    double t = double(i) / kRate;
    double env = std::min(1.0, t / 0.005) * (0.35 + 0.65 * std::exp(-t / 0.2));
    if (t > length)
      env *= std::max(0.0, 1 - (t - length) / 0.05);
    double v = std::sin(2 * M_PI * hz * t) + 0.35 * std::sin(4 * M_PI * hz * t) + 0.12 * std::sin(6 * M_PI * hz * t);
    mix.add(start, i, level * env * v, 0);
  }
}

void kick(Mix& mix, double start, double level) {
  double phase = 0;
  for (size_t i = 0; i < size_t(0.35 * kRate); ++i) {
    double t = double(i) / kRate;
    phase += 2 * M_PI * (48 + 110 * std::exp(-t / 0.03)) / kRate;
    mix.add(start, i, level * std::exp(-t / 0.14) * std::sin(phase), 0);
  }
}

void snare(Mix& mix, double start, double level) {
  double previous = 0;
  for (size_t i = 0; i < size_t(0.25 * kRate); ++i) {
    double t = double(i) / kRate;
    double n = noise();
    double bright = n - 0.6 * previous;
    previous = n;
    double v = 0.7 * bright * std::exp(-t / 0.07) + 0.5 * std::sin(2 * M_PI * 185 * t) * std::exp(-t / 0.04);
    mix.add(start, i, level * v, 0.1);
  }
}

void hat(Mix& mix, double start, double level, double decay) {
  double a = 0, b = 0;
  for (size_t i = 0; i < size_t(decay * 5 * kRate); ++i) {
    double t = double(i) / kRate;
    double n = noise();
    double high = n - a;  // two differences keep only the hiss
    a = n;
    double higher = high - b;
    b = high;
    mix.add(start, i, level * std::exp(-t / decay) * higher, 0.3);
  }
}

// A plucked bell-like note for the arpeggio.
void pluck(Mix& mix, double start, int note, double level, double pan) {
  double hz = midiHz(note);
  for (size_t i = 0; i < size_t(0.6 * kRate); ++i) {
    double t = double(i) / kRate;
    double env = std::min(1.0, t / 0.003) * std::exp(-t / 0.16);
    double v = std::sin(2 * M_PI * hz * t) + 0.3 * std::sin(4 * M_PI * hz * t) * std::exp(-t / 0.05);
    mix.add(start, i, level * env * v, pan);
  }
}

void compose(Mix& mix) {
  for (int bar = 0; bar < kBars; ++bar) {
    double t0 = bar * kBar;
    const Chord& chord = kProgression[bar % 4];
    bool ending = in(bar, "ending");
    if (ending && bar > 28)
      continue;  // the last chord of the ending rings over both bars
    const Chord& padChord = ending ? kProgression[0] : chord;

    // Pad: every bar; the intro fades it in.
    double padLevel = in(bar, "intro") ? 0.05 + 0.02 * bar : 0.07;
    double padLength = ending ? 2 * kBar : kBar;
    for (int note : padChord.pad)
      pad(mix, t0, padLength, note, padLevel);

    // Bass on the roots.
    if (ending) {
      bass(mix, t0, 2.5, padChord.root, 0.3);
    } else if (in(bar, "intro")) {
      bass(mix, t0, kBar * 0.95, chord.root, 0.22);
    } else if (in(bar, "main") || in(bar, "peak")) {
      for (int e = 0; e < 8; ++e)  // eighths, the octave on the off-beats of beats 2 and 4
        bass(mix, t0 + e * kBeat / 2, kBeat / 2 * 0.8, chord.root + ((e == 3 || e == 7) ? 12 : 0), 0.28);
    } else {
      for (int q = 0; q < 4; ++q)
        bass(mix, t0 + q * kBeat, kBeat * 0.85, chord.root, 0.28);
    }

    if (in(bar, "intro") || ending)
      continue;

    // Drums: kick on every beat, hats on the off-beats, snare on 2 and 4.
    bool hats = bar >= 8;
    bool snares = in(bar, "main") || in(bar, "peak");
    for (int q = 0; q < 4; ++q) {
      double beat = t0 + q * kBeat;
      kick(mix, beat, 0.75);
      if (hats)
        hat(mix, beat + kBeat / 2, in(bar, "peak") ? 0.14 : 0.11, in(bar, "peak") ? 0.09 : 0.035);
      if (snares && (q == 1 || q == 3))
        snare(mix, beat, 0.32);
    }
    if (bar == 11)  // the roll into the main section, rising
      for (int s = 0; s < 16; ++s)
        snare(mix, t0 + s * kBeat / 4, 0.06 + 0.016 * s);

    // Arpeggio over the chord: root, third, fifth, octave and back.
    if (snares) {
      const int shape[8] = {0, 1, 2, 3, 2, 1, 0, 2};
      bool sixteenths = in(bar, "peak");
      int steps = sixteenths ? 16 : 8;
      for (int s = 0; s < steps; ++s) {
        int index = shape[s % 8];
        int note = (index == 3 ? chord.pad[0] + 12 : chord.pad[index]) + 12;
        double pan = (s % 2) ? 0.5 : -0.5;
        pluck(mix, t0 + s * kBar / steps, note, sixteenths ? 0.09 : 0.11, pan);
      }
    }
    if (in(bar, "outro")) {  // the arpeggio thins out to one note a beat
      for (int q = 0; q < 4; ++q)
        pluck(mix, t0 + q * kBeat, chord.pad[q % 3] + 12, 0.08, q % 2 ? 0.5 : -0.5);
    }
  }
}

double dB(double value) {
  return value > 0 ? 20 * std::log10(value) : -999;
}

}  // namespace

int makeBeats(char** argv, music::BeatPattern pattern) {
  music::BeatMusic beats;
  beats.pattern = pattern;
  beats.bpm = std::atof(argv[0]);
  beats.firstBeat = std::atof(argv[1]);
  beats.length = std::atof(argv[2]);
  std::string path = argv[3];
  if (!(beats.bpm >= 30 && beats.bpm <= 300) || !(beats.firstBeat >= 0) || !(beats.length > beats.firstBeat)) {
    std::fprintf(stderr, "make_music: need 30 to 300 beats per minute and a first beat inside the length\n");
    return 1;
  }
  std::string suffix = path.size() > 4 ? path.substr(path.size() - 4) : "";
  std::string error;
  if (suffix == ".mod" && pattern == music::BeatPattern::GROOVE) {
    std::fprintf(stderr, "make_music: %s: the groove is written as .wav or .ogg\n", path.c_str());
    return 1;
  }
  if (suffix == ".mod") {
    int bpm = int(std::lround(beats.bpm));
    int firstRow = int(std::lround(beats.firstBeat * bpm / 15.0));
    int count = int((beats.length - firstRow * 15.0 / bpm) * bpm / 60.0);
    std::string bytes = music::beatModule(bpm, firstRow, count);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
      std::fprintf(stderr, "Cannot write %s\n", path.c_str());
      if (file)
        std::fclose(file);
      return 1;
    }
    std::fclose(file);
    std::printf("%s: %d beats at %d beats per minute from %.3f s\n", path.c_str(), count, bpm, firstRow * 15.0 / bpm);
    return 0;
  }
  if (suffix != ".wav" && suffix != ".ogg") {
    std::fprintf(stderr, "make_music: %s: the name must end in .wav, .ogg or .mod\n", path.c_str());
    return 1;
  }
  auto format = suffix == ".wav" ? music::SoundFormat::WAV : music::SoundFormat::OGG_VORBIS;
  if (!music::writeSound(path, format, music::kBeatMusicRate, 2, music::renderBeatMusic(beats), error)) {
    std::fprintf(stderr, "Cannot write %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  std::printf("%s: %.0f s at %g beats per minute from %.3f s\n", path.c_str(), beats.length, beats.bpm,
              beats.firstBeat);
  return 0;
}

int main(int argc, char** argv) {
  for (const char* option : {"--beats", "--groove"})
    if (argc > 1 && std::strcmp(argv[1], option) == 0) {
      if (argc != 6) {
        std::fprintf(stderr, "usage: make_music %s BPM FIRST_BEAT SECONDS PATH\n", option);
        return 1;
      }
      return makeBeats(argv + 2, option[2] == 'g' ? music::BeatPattern::GROOVE : music::BeatPattern::CLICK);
    }
  std::string path = argc > 1 ? argv[1] : "data/brindel.ogg";
  Mix mix;
  compose(mix);

  // The fade, then the level: the loudest sample at -1 dBFS.
  size_t frames = size_t(kLength * kRate);
  mix.left.resize(frames);
  mix.right.resize(frames);
  for (size_t i = 0; i < frames; ++i) {
    double t = double(i) / kRate;
    if (t > kFadeStart) {
      double gain = 0.5 + 0.5 * std::cos(M_PI * (t - kFadeStart) / (kLength - kFadeStart));
      mix.left[i] *= float(gain);
      mix.right[i] *= float(gain);
    }
  }
  float peak = 0;
  for (size_t i = 0; i < frames; ++i)
    peak = std::max({peak, std::fabs(mix.left[i]), std::fabs(mix.right[i])});
  float scale = std::pow(10.0f, -1.0f / 20) / peak;
  std::vector<float> interleaved(2 * frames);
  for (size_t i = 0; i < frames; ++i) {
    interleaved[2 * i] = mix.left[i] * scale;
    interleaved[2 * i + 1] = mix.right[i] * scale;
  }

  // Quality 0.35: about 110 kbit/s, well under 1.5 MB for the minute.
  std::string error;
  if (!music::writeSound(path, music::SoundFormat::OGG_VORBIS, kRate, 2, interleaved, error, 0.35)) {
    std::fprintf(stderr, "Cannot write %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }

  std::printf("%s: %.0f s at 120 beats per minute, peak %.1f dBFS\n", path.c_str(), kLength,
              dB(peak * scale));
  std::printf("section  start    end   bars  rms dBFS  peak dBFS\n");
  for (const Section& s : kSections) {
    double start = s.firstBar * kBar, end = (s.firstBar + s.bars) * kBar;
    double sum = 0, top = 0;
    for (size_t i = size_t(start * kRate); i < size_t(end * kRate); ++i)
      for (float v : {interleaved[2 * i], interleaved[2 * i + 1]}) {
        sum += double(v) * v;
        top = std::max(top, double(std::fabs(v)));
      }
    double rms = std::sqrt(sum / (2 * (end - start) * kRate));
    std::printf("%-7s %5.1f s %5.1f s  %2d-%-2d  %7.1f  %8.1f\n", s.name, start, end, s.firstBar + 1,
                s.firstBar + s.bars, dB(rms), dB(top));
  }
  return 0;
}
