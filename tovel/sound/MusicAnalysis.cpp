/*
 * Decodes a whole piece of music on a thread of its own into band levels, a spectrum row and a
 * waveform row for each step, kStepRate steps a second, and a list of onset times. run() calls
 * analyse(), which slides a window over the mono mix, feeds it to FrequencyAnalyser in step order
 * and at the end hands all the flux to findOnsets(). That thread alone writes the results and sets
 * `finished` last; until then, and after a failure, getValues() gives silence and getBandRange()
 * false. Once finished, both only look up stored steps.
 */
#include "MusicAnalysis.h"

#include "SoundDecoder.h"
#include "FrequencyAnalyser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <pthread.h>

namespace tovel::sound {

namespace {

constexpr size_t kChunk = 8192;
constexpr int kWindow = FrequencyAnalyser::kWindow;
constexpr int kWidth = AnalysisRows::kWidth;
// The levels' decibel span: music at a usual loudness fills it, its low
// band between about -35 dB and -12 dB, a kick near the top.
constexpr float kQuietest = -40.f, kLoudest = -10.f;

// The input is a power, hence 10 times the logarithm: 0.001 is -30 dB, which gives (-30 + 40) / 30
// = 1/3. The floor keeps the logarithm away from 0.
float levelOf(float power) {
  const float decibels = 10.f * std::log10(std::max(power, 1e-12f));
  return std::clamp((decibels - kQuietest) / (kLoudest - kQuietest), 0.f, 1.f);
}

// The last frame (exclusive) of step s's window.
int64_t stepEnd(int64_t step, int rate) {
  // Rounded to the nearest frame from the step number itself, so that rounding errors do not add
  // up. Step 0 ends at frame 0, so its window is all silence.
  return (step * rate + MusicAnalysis::kStepRate / 2) / MusicAnalysis::kStepRate;
}

// The step a time falls in: a frame time that is a whole step (k / 60 s
// at 60 fps) is that step, whatever its rounding.
int64_t stepAt(double time) {
  return int64_t(std::floor(time * MusicAnalysis::kStepRate + 1e-6));
}

// Onsets are the steps whose flux stands out from the flux around them
// and is the largest within kPeakSteps either side; kept kGapSteps apart.
constexpr int kPeakSteps = 3, kAroundSteps = 20, kGapSteps = 5;

std::vector<double> findOnsets(const std::vector<float>& flux, int rate) {
  std::vector<double> onsets;
  const int count = int(flux.size());
  float loudest = 0.f;
  for (float f : flux)
    loudest = std::max(loudest, f);
  // In silence step 0 would pass all the tests below (0 is not less than 0) and count as an onset.
  if (!(loudest > 0.f))
    return onsets;
  // The magnitudes change most once the new sound reaches the window's
  // middle, whose weight is the largest: the onset lies that far earlier.
  const double delay = 0.5 * kWindow / rate;
  int last = -kGapSteps;
  for (int s = 0; s < count; ++s) {
    const float f = flux[size_t(s)];
    if (f < 0.05f * loudest || s - last < kGapSteps)
      continue;
    // Strict towards earlier steps only, so that of equal neighbours the first is the peak: in 2 7
    // 7 2 the first 7 passes, the second does not.
    bool peak = true;
    for (int d = -kPeakSteps; d <= kPeakSteps && peak; ++d)
      if (d && s + d >= 0 && s + d < count)
        peak = d < 0 ? flux[size_t(s + d)] < f : flux[size_t(s + d)] <= f;
    if (!peak)
      continue;
    // The mean includes the step itself; near either end it is taken over fewer steps, hence the
    // count.
    double around = 0.0;
    int n = 0;
    for (int d = -kAroundSteps; d <= kAroundSteps; ++d)
      if (s + d >= 0 && s + d < count) {
        around += flux[size_t(s + d)];
        ++n;
      }
    if (f < 1.5f * float(around / n))
      continue;
    onsets.push_back(std::max(0.0, double(s) / MusicAnalysis::kStepRate - delay));
    last = s;
  }
  return onsets;
}

}  // namespace

MusicAnalysis::MusicAnalysis(const std::string& path) : path(path) {
  // Started in the body, when the members the thread uses have been constructed.
  thread = std::thread([this] { run(); });
}

MusicAnalysis::~MusicAnalysis() {
  // analyse() looks at the flag before each chunk it decodes; the join keeps the members alive
  // until the thread has left them.
  cancelled.store(true, std::memory_order_relaxed);
  thread.join();
}

std::string MusicAnalysis::getError() const {
  std::lock_guard<std::mutex> lock(mutex);
  return error;
}

const std::vector<double>& MusicAnalysis::getOnsets() const {
  return isFinished() ? onsets : noOnsets;
}

float MusicAnalysis::beatEnvelope(double sinceBeat) {
  if (sinceBeat < 0.0)
    return 0.f;
  // 1 on the beat, 0.5 one kBeatHalfLife later, 0.25 after two.
  return float(std::exp2(-sinceBeat / kBeatHalfLife));
}

void MusicAnalysis::run() {
  pthread_setname_np(pthread_self(), "music-analysis");
  std::string why;
  if (!analyse(why)) {
    // A run that fails or is cancelled midway has stored some steps already; they are dropped
    // before `finished` is set.
    steps.clear();
    spectra.clear();
    waves.clear();
    onsets.clear();
    failed = true;
    std::lock_guard<std::mutex> lock(mutex);
    error = why;
  } else {
    progress.store(1.f, std::memory_order_relaxed);
  }
  // Release order, after all other writes: a thread that sees the flag through an acquiring load
  // sees the results too.
  finished.store(true, std::memory_order_release);
}

bool MusicAnalysis::analyse(std::string& why) {
  kesh::Ptr<SoundDecoder> decoder = SoundDecoder::openWhole(path, why);
  if (!decoder)
    return false;
  rate = decoder->getSampleRate();
  const size_t channels = size_t(decoder->getChannelCount());
  // Serves the progress only; the music ends where read() returns 0.
  const int64_t claimed = decoder->getFrameCount();
  FrequencyAnalyser analyser(rate);
  // The share of the gap to its target that a level closes in one step: about 63% of the gap is
  // closed after kAttack seconds, whatever the step rate.
  const float attack = float(1.0 - std::exp(-1.0 / (kStepRate * kAttack)));
  const float release = float(1.0 - std::exp(-1.0 / (kStepRate * kRelease)));
  Step level{0.f, 0.f, 0.f, 0.f};
  auto follow = [&](float& value, float power) {
    const float target = levelOf(power);
    value += (target - value) * (target > value ? attack : release);
  };
  std::vector<float> flux;

  // The mono mix from frame `base` on, with the window's worth of silence
  // before the start: only what the next step's window needs is kept.
  std::vector<float> mono(size_t(kWindow), 0.f);
  int64_t base = -kWindow;
  int64_t decoded = 0;
  bool ended = false;
  std::vector<int16_t> frames(kChunk * channels);
  // Averages the channels and scales to -1..1: stereo samples of 16384 and 16384 give 32768 /
  // 65536 = 0.5.
  const float scale = 1.f / (32768.f * float(channels));
  std::vector<float> window(static_cast<size_t>(kWindow));
  for (int64_t s = 0;; ++s) {
    const int64_t end = stepEnd(s, rate);
    while (!ended && decoded < end) {
      if (cancelled.load(std::memory_order_relaxed)) {
        why = "cancelled";
        return false;
      }
      const size_t got = decoder->read(frames.data(), kChunk);
      if (got == 0) {
        ended = true;
        break;
      }
      for (size_t f = 0; f < got; ++f) {
        float v = 0.f;
        for (size_t c = 0; c < channels; ++c)
          v += float(frames[f * channels + c]);
        mono.push_back(v * scale);
      }
      decoded += int64_t(got);
      if (claimed > 0)
        progress.store(std::min(1.f, float(double(decoded) / double(claimed))), std::memory_order_relaxed);
    }
    // The music is over once a window holds none of it.
    if (ended && end - kWindow >= decoded)
      break;
    // `base` never passes the start of a window, so `at` is not negative; frames past the end of
    // the music read as 0.
    const int64_t begin = end - kWindow;
    for (int i = 0; i < kWindow; ++i) {
      const int64_t at = begin + i - base;
      window[size_t(i)] = at < int64_t(mono.size()) ? mono[size_t(at)] : 0.f;
    }
    const size_t row = spectra.size();
    // One row is added per step, so step s starts at s * kWidth, where getValues() reads it.
    spectra.resize(row + kWidth);
    waves.resize(row + kWidth);
    const FrequencyAnalyser::Bands bands = analyser.step(window.data(), spectra.data() + row);
    flux.push_back(analyser.getFlux());
    for (int i = 0; i < kWidth; ++i) {
      const float v = window[size_t(kWindow - kWidth + i)];
      waves[row + size_t(i)] = std::uint8_t(std::clamp(128.f + 128.f * v, 0.f, 255.f));
    }
    follow(level.low, bands.low);
    follow(level.mid, bands.mid);
    follow(level.high, bands.high);
    follow(level.level, bands.whole);
    steps.push_back(level);
    // Drop what the next window starts after.
    const int64_t keepFrom = stepEnd(s + 1, rate) - kWindow;
    // After the music has ended the next window can start beyond the last sample held, hence the
    // limit.
    const int64_t drop = std::min(keepFrom - base, int64_t(mono.size()));
    // Erasing moves all the samples that remain, so it waits until more than a chunk can go.
    if (drop > int64_t(kChunk)) {
      mono.erase(mono.begin(), mono.begin() + drop);
      base += drop;
    }
  }
  onsets = findOnsets(flux, rate);
  return true;
}

void MusicAnalysis::getValues(double time, double beatLength, double downbeat, AnalysisValues& values,
                              AnalysisRows* rows) const {
  // Silence is set first, so that each early return below leaves it in place.
  values = AnalysisValues();
  if (rows) {
    rows->spectrum.fill(0);
    rows->wave.fill(128);
  }
  if (!isFinished() || !std::isfinite(time))
    return;
  const int64_t s = stepAt(time);
  if (s < 0 || s >= int64_t(steps.size()))
    return;
  const Step& step = steps[size_t(s)];
  values.low = step.low;
  values.mid = step.mid;
  values.high = step.high;
  values.level = step.level;
  if (beatLength > 0.0 && std::isfinite(beatLength) && std::isfinite(downbeat)) {
    // Beats lie on a grid through the downbeat, on both sides of it. With a beat of 0.5 s, a
    // downbeat at 0.25 and a time of 1.0, the beat is floor(1.5) = 1, at 0.75, so 0.25 s have
    // passed.
    const double beat = std::floor((time - downbeat) / beatLength + 1e-9);
    // The small addition above can choose a beat a hair after `time`; without the limit the
    // envelope would be 0 there instead of 1.
    values.beatEnvelope = beatEnvelope(std::max(0.0, time - (downbeat + beat * beatLength)));
  } else {
    // The search needs ascending onsets, the order findOnsets() adds them in. Before the first the
    // envelope stays 0.
    auto after = std::upper_bound(onsets.begin(), onsets.end(), time + 1e-9);
    if (after != onsets.begin())
      values.beatEnvelope = beatEnvelope(time - *(after - 1));
  }
  if (rows) {
    std::memcpy(rows->spectrum.data(), spectra.data() + size_t(s) * kWidth, kWidth);
    std::memcpy(rows->wave.data(), waves.data() + size_t(s) * kWidth, kWidth);
  }
}

bool MusicAnalysis::getBandRange(double from, double to, float& low, float& mid, float& high) const {
  if (!isFinished() || steps.empty() || !std::isfinite(from) || !std::isfinite(to))
    return false;
  const int64_t first = std::max<int64_t>(0, stepAt(from));
  // The end is exclusive, but at least one step is taken, so that a range shorter than a step
  // still gives a value.
  const int64_t last = std::min<int64_t>(int64_t(steps.size()), std::max(stepAt(to), first + 1));
  if (first >= last)
    return false;
  // Levels are never below 0, so the maxima can start there.
  low = mid = high = 0.f;
  for (int64_t s = first; s < last; ++s) {
    low = std::max(low, steps[size_t(s)].low);
    mid = std::max(mid, steps[size_t(s)].mid);
    high = std::max(high, steps[size_t(s)].high);
  }
  return true;
}

}  // namespace tovel::sound
