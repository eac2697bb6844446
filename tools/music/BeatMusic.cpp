/*
 * Synthesizes test music whose beats fall at known times, writes sound files through libsndfile
 * and builds a tracker module in memory. kickAt() is the one kick shared by the click pattern, the
 * groove and the module. renderBeatMusic() mixes CLICK itself and hands GROOVE to renderGroove(),
 * whose voice functions add into a GrooveMix that is scaled at the end. Noise comes from
 * generators with fixed seeds that live only during a call, so equal settings give equal samples.
 */
#include "BeatMusic.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace music {

namespace {

// A falling sine: from 158 Hz down to 48 Hz in a few tens of milliseconds,
// dying away over 0.3 s. Starts at zero and rises at once, so that its
// onset is the beat.
double kickAt(double t) {
  if (t < 0.0 || t >= 0.3)
    return 0.0;
  // The phase of a frequency 48 + 110 exp(-t / 0.03), integrated.
  double phase = 2 * M_PI * (48.0 * t + 110.0 * 0.03 * (1.0 - std::exp(-t / 0.03)));
  return std::exp(-t / 0.1) * std::sin(phase);
}

// The groove, mixed into interleaved stereo.
class GrooveMix {
public:
  explicit GrooveMix(size_t frames) : samples(2 * frames, 0.f), frames(frames) {}

  // Adds `value` at `second` + `i` frames, panned from -1 (left) to 1.
  void add(double second, size_t i, double value, double pan) {
    // Rounds up to the first frame not before `second`. Frames past the end are dropped, so voices
    // may ring beyond the music without checking for it.
    const size_t at = size_t(std::ceil(second * kBeatMusicRate)) + i;
    if (at >= frames)
      return;
    samples[2 * at] += float(value * (1 - pan) / 2);
    samples[2 * at + 1] += float(value * (1 + pan) / 2);
  }
  double noise() {
    // A linear congruential step, wrapping modulo 2^32. The top 24 bits divided by 2^23 run from 0
    // to just under 2, hence -1 to just under 1; the low bits, which repeat soonest, are dropped.
    state = state * 1664525u + 1013904223u;
    return double(state >> 8) / double(1u << 23) - 1.0;
  }

  std::vector<float> samples;
  size_t frames;

private:
  unsigned state = 4321;
};

constexpr int kGrooveRoots[4] = {45, 41, 48, 43};  // A2 F2 C3 G2
constexpr int kGroovePads[4][3] = {{57, 60, 64}, {57, 60, 65}, {55, 60, 64}, {55, 59, 62}};

double midiHz(int note) {
  return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

void grooveKick(GrooveMix& mix, double at, double level) {
  for (size_t i = 0; i < size_t(0.3 * kBeatMusicRate); ++i)
    mix.add(at, i, level * kickAt(double(i) / kBeatMusicRate), 0);
}

void grooveSnare(GrooveMix& mix, double at, double level) {
  double previous = 0;
  for (size_t i = 0; i < size_t(0.2 * kBeatMusicRate); ++i) {
    const double t = double(i) / kBeatMusicRate, n = mix.noise();
    const double v =
        0.7 * (n - 0.6 * previous) * std::exp(-t / 0.06) + 0.5 * std::sin(2 * M_PI * 185 * t) * std::exp(-t / 0.04);
    previous = n;
    mix.add(at, i, level * v, 0.1);
  }
}

// Hiss: noise differenced twice, dying away over `decay` seconds.
void grooveHiss(GrooveMix& mix, double at, double level, double decay, double pan) {
  double a = 0, b = 0;
  // Five decay times bring the level to exp(-5), under one percent, before the cut: 0.075 s for a
  // closed hat with decay 0.015, 3 s for the crash with 0.6.
  for (size_t i = 0; i < size_t(decay * 5 * kBeatMusicRate); ++i) {
    const double n = mix.noise(), high = n - a, higher = high - b;
    a = n;
    b = high;
    mix.add(at, i, level * std::exp(-double(i) / kBeatMusicRate / decay) * higher, pan);
  }
}

void grooveBass(GrooveMix& mix, double at, double length, int note, double level) {
  const double hz = midiHz(note);
  for (size_t i = 0; i < size_t((length + 0.03) * kBeatMusicRate); ++i) {
    const double t = double(i) / kBeatMusicRate;
    // A 4 ms rise avoids a click, then the level sinks towards 0.4. Past `length` a 30 ms ramp
    // takes it to zero, which is why the loop runs 0.03 s longer.
    double env = std::min(1.0, t / 0.004) * (0.4 + 0.6 * std::exp(-t / 0.12));
    if (t > length)
      env *= std::max(0.0, 1 - (t - length) / 0.03);
    mix.add(at, i, level * env * (std::sin(2 * M_PI * hz * t) + 0.3 * std::sin(4 * M_PI * hz * t)), -0.1);
  }
}

void groovePad(GrooveMix& mix, double at, double length, int note, double level) {
  const double hz = midiHz(note);
  for (size_t i = 0; i < size_t((length + 0.3) * kBeatMusicRate); ++i) {
    const double t = double(i) / kBeatMusicRate;
    double env = std::min(1.0, t / 0.4);
    if (t > length)
      env *= std::max(0.0, 1 - (t - length) / 0.3);
    const double v = std::sin(2 * M_PI * hz * t) + 0.4 * std::sin(4 * M_PI * hz * 1.003 * t);
    mix.add(at, i, level * env * v, note % 2 ? 0.4 : -0.4);
  }
}

std::vector<float> renderGroove(const BeatMusic& music) {
  GrooveMix mix(size_t(music.length * kBeatMusicRate));
  const double beat = 60.0 / music.bpm, swung = 0.6 * beat;
  for (int bar = 0; music.firstBeat + 4 * bar * beat < music.length; ++bar) {
    const double t0 = music.firstBeat + 4 * bar * beat;
    // Bars count from 0, so bars 7, 15 and so on are fills, and the crash falls on bars 8, 16 and
    // so on.
    const bool fill = bar % 8 == 7;
    for (int note : kGroovePads[bar % 4])
      groovePad(mix, t0, 4 * beat, note, 0.025);
    if (bar % 8 == 0 && bar > 0)
      grooveHiss(mix, t0, 0.09, 0.6, 0.5);  // the crash after a fill
    for (int q = 0; q < 4; ++q) {
      const double on = t0 + q * beat;
      if (q == 0 || q == 2)
        grooveKick(mix, on, 0.7);
      if (q == 1 && bar % 2 == 1)
        grooveKick(mix, on + swung, 0.5);
      if (q == 1 || (q == 3 && !fill))
        grooveSnare(mix, on, 0.32);
      // Sounds from 0.6 to 0.9 of the beat, an octave up on the last one. It comes before the
      // fill's `continue`, so fills keep their bass.
      grooveBass(mix, on + swung, 0.3 * beat, kGrooveRoots[bar % 4] + (q == 3 ? 12 : 0), 0.2);
      if (fill && q >= 2) {
        for (int s = 0; s < 4; ++s)
          grooveSnare(mix, on + s * beat / 4, 0.1 + 0.03 * ((q - 2) * 4 + s));
        continue;
      }
      grooveHiss(mix, on, 0.1, 0.015, 0.3);
      if (q == 3 && bar % 2 == 1)
        grooveHiss(mix, on + swung, 0.08, 0.1, 0.3);  // the open hat
      else
        grooveHiss(mix, on + swung, 0.07, 0.015, 0.3);
    }
  }
  float peak = 0.f;
  for (float v : mix.samples)
    peak = std::max(peak, std::fabs(v));
  if (peak > 0.9f)
    for (float& v : mix.samples)
      v *= 0.9f / peak;
  // A member of a local object is not moved on return by itself; without std::move the buffer
  // would be copied.
  return std::move(mix.samples);
}

}  // namespace

std::vector<float> renderBeatMusic(const BeatMusic& music) {
  if (music.pattern == BeatPattern::GROOVE)
    return renderGroove(music);
  const size_t frames = size_t(music.length * kBeatMusicRate);
  std::vector<float> samples(2 * frames, 0.f);
  const double beat = 60.0 / music.bpm;
  unsigned noise = 12345;
  for (double at = music.firstBeat; at < music.length; at += beat) {
    const size_t begin = size_t(std::ceil(at * kBeatMusicRate));
    for (size_t i = begin; i < frames && i < begin + size_t(0.3 * kBeatMusicRate); ++i) {
      // Time is measured from the exact beat, not from the first frame. With firstBeat 0.25 and
      // 130 bpm the second beat lies at frame 31378.85, so frame 31379 starts 0.15 of a frame into
      // the kick.
      float v = float(0.8 * kickAt(double(i) / kBeatMusicRate - at));
      samples[2 * i] += v;
      samples[2 * i + 1] += v;
    }
    // The hat: differenced noise, a few milliseconds long, left of centre.
    const size_t hat = size_t(std::ceil((at + beat / 2) * kBeatMusicRate));
    float previous = 0.f;
    for (size_t i = hat; i < frames && i < hat + size_t(0.04 * kBeatMusicRate); ++i) {
      noise = noise * 1664525u + 1013904223u;
      float n = float(noise >> 8) / float(1u << 23) - 1.f;
      float v = 0.08f * float(std::exp(-double(i - hat) / kBeatMusicRate / 0.01)) * (n - previous);
      previous = n;
      samples[2 * i] += v;
      samples[2 * i + 1] += 0.5f * v;
    }
  }
  return samples;
}

bool writeSound(const std::string& path, SoundFormat format, int rate, int channels,
                const std::vector<float>& samples, std::string& error, double quality) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = rate;
  info.channels = channels;
  info.format = format == SoundFormat::WAV ? SF_FORMAT_WAV | SF_FORMAT_PCM_16 : SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    // No handle exists after a failed open, so null asks for the library's own last error.
    error = sf_strerror(nullptr);
    return false;
  }
  if (format == SoundFormat::OGG_VORBIS)
    sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
  // In small pieces: this libsndfile's Vorbis writer crashes on a minute in one call.
  const size_t frames = samples.size() / size_t(channels);
  // The division above drops an incomplete last frame. 10000 frames go out as 4096, 4096 and 1808;
  // counts are in frames, hence the pointer steps by frames times channels.
  for (size_t done = 0; done < frames; done += 4096) {
    const sf_count_t count = sf_count_t(std::min<size_t>(4096, frames - done));
    if (sf_writef_float(file, samples.data() + done * size_t(channels), count) != count) {
      // Read before sf_close(), which ends the handle that the text is asked of.
      error = sf_strerror(file);
      sf_close(file);
      return false;
    }
  }
  sf_close(file);
  return true;
}

std::string beatModule(int bpm, int firstRow, int beats, int speed) {
  constexpr int kRowsPerPattern = 64, kChannels = 4, kPeriod = 428;  // period 428: 8287 samples per second
  constexpr double kSampleRate = 8287.0;
  const int rows = firstRow + 4 * beats;
  // Rounds up to whole patterns: 168 rows make 3. The order table in the header has room for 128.
  const int patterns = std::clamp((rows + kRowsPerPattern - 1) / kRowsPerPattern, 1, 128);

  // The kick as 8-bit signed samples, an even count.
  std::string kick(size_t(0.3 * kSampleRate) & ~size_t(1), '\0');
  for (size_t i = 0; i < kick.size(); ++i)
    kick[i] = char(int(std::lround(120.0 * kickAt(double(i) / kSampleRate))));

  std::string mod(1084, '\0');
  std::memcpy(&mod[0], "tovel beats", 11);
  unsigned char* sample = reinterpret_cast<unsigned char*>(&mod[20]);  // sample 1's header
  // The format counts sample length in 16-bit words: 2486 bytes are 1243 words, stored as 4 and
  // 219.
  const size_t words = kick.size() / 2;
  sample[22] = static_cast<unsigned char>(words >> 8);  // length in words, big-endian
  sample[23] = static_cast<unsigned char>(words & 0xff);
  sample[25] = 64;  // volume
  sample[29] = 1;   // loop length of one word: no loop
  mod[950] = char(patterns);
  mod[951] = 127;
  for (int p = 0; p < patterns; ++p)
    mod[952 + p] = char(p);
  std::memcpy(&mod[1080], "M.K.", 4);

  std::string cells(size_t(patterns) * kRowsPerPattern * kChannels * 4, '\0');
  // `row` counts through the whole song. Patterns lie end to end, 1024 bytes each, so row 70 lands
  // in row 6 of the second pattern.
  auto cell = [&](int row, int channel) { return &cells[(size_t(row) * kChannels + size_t(channel)) * 4]; };
  cell(0, 1)[2] = 0x0f;  // ticks a row
  // Effect F reads a value below 32 as ticks a row and 32 or more as tempo, so the two clamps keep
  // each on its own side. Both sit outside channel 0, where a kick in row 0 would overwrite them.
  cell(0, 1)[3] = char(std::clamp(speed, 1, 31));
  cell(0, 2)[2] = 0x0f;  // the tempo: a tick lasts 2.5 / bpm seconds
  cell(0, 2)[3] = char(std::clamp(bpm, 32, 255));
  for (int b = 0; b < beats && firstRow + 4 * b < patterns * kRowsPerPattern; ++b) {
    char* c = cell(firstRow + 4 * b, 0);
    c[0] = char(kPeriod >> 8);  // sample 1: its high bits are 0
    c[1] = char(kPeriod & 0xff);
    c[2] = 0x10;
  }
  return mod + cells + kick;
}

}  // namespace music
