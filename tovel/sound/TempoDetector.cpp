#include "TempoDetector.h"

#include "SoundDecoder.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <pthread.h>
#include <vector>

namespace tovel::sound {

namespace {

// Modules are rendered at the rate the player mixes at.
// aubio's analysis step and window, in frames: about 12 and 23 ms at 44100 Hz.
constexpr unsigned kHop = 512, kWindow = 1024;
// The loudness envelope that places onsets: the peak of each block of this
// many frames (1.5 ms at 44100 Hz).
constexpr size_t kBlock = 64;
constexpr size_t kChunk = 8192;

// aubio's tracker and its two vectors, freed together.
class Tracker {
public:
  explicit Tracker(unsigned rate)
      : tempo(new_aubio_tempo("default", kWindow, kHop, rate)), in(new_fvec(kHop)), out(new_fvec(1)) {}
  ~Tracker() {
    if (tempo)
      del_aubio_tempo(tempo);
    del_fvec(in);
    del_fvec(out);
  }
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  bool isValid() const { return tempo && in && out; }
  // Feeds the hop in `in`; true when it holds a beat, then at `beat` seconds.
  bool step(double& beat) {
    aubio_tempo_do(tempo, in, out);
    if (out->data[0] == 0)
      return false;
    beat = aubio_tempo_get_last_s(tempo);
    return true;
  }
  fvec_t& input() { return *in; }
  // The tracker's latest tempo, 0 before it has one.
  double getBpm() const { return aubio_tempo_get_bpm(tempo); }

private:
  aubio_tempo_t* tempo;
  fvec_t* in;
  fvec_t* out;
};

// The beat is searched for in this many seconds from the start, which
// bounds the search's work on a long piece; the grid found there is then
// fitted over the whole piece.
constexpr double kSearchSeconds = 240;

// What the decoding pass collects.
struct Analysis {
  double rate = 0;
  std::vector<double> beats;  // the tracker's, in seconds
  std::vector<float> peaks;   // the largest magnitude of each block
  double trackerBpm = 0;      // the tracker's tempo at the end
};

// The envelope's rise at block `j`: its peak over about 9 ms (longer than a
// period of a low kick) against the 9 ms before.
constexpr size_t kSpan = 6;
float riseAt(const std::vector<float>& peaks, size_t j) {
  float now = 0.f, before = 0.f;
  for (size_t k = 0; k < kSpan; ++k) {
    if (j >= k && j - k < peaks.size())
      now = std::max(now, peaks[j - k]);
    if (j >= kSpan + k && j - kSpan - k < peaks.size())
      before = std::max(before, peaks[j - kSpan - k]);
  }
  return std::max(0.f, now - before);
}

// The onset near `time` (within `reach` seconds): the start of the first
// block whose rise comes within 90 % of the strongest there; its strength
// in `strength`.
double onsetNear(const Analysis& a, double time, double reach, float& strength) {
  const double blockSeconds = double(kBlock) / a.rate;
  const long first = std::max(0L, long(std::floor((time - reach) / blockSeconds)));
  const long last = std::min(long(a.peaks.size()) - 1, long(std::ceil((time + reach) / blockSeconds)));
  strength = 0.f;
  for (long j = first; j <= last; ++j)
    strength = std::max(strength, riseAt(a.peaks, size_t(j)));
  if (strength <= 0.f)
    return time;
  for (long j = first; j <= last; ++j)
    if (riseAt(a.peaks, size_t(j)) >= 0.9f * strength)  // the rise's first block holds the onset
      return double(j) * blockSeconds;
  return time;
}

struct Line {
  double start = 0, period = 0;  // beat k lies at start + k * period
};

// Least squares through (index, time).
Line fit(const std::vector<double>& index, const std::vector<double>& time) {
  const double n = double(index.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < index.size(); ++i) {
    sx += index[i];
    sy += time[i];
    sxx += index[i] * index[i];
    sxy += index[i] * time[i];
  }
  const double d = n * sxx - sx * sx;
  Line line;
  line.period = d > 0 ? (n * sxy - sx * sy) / d : 0;
  line.start = (sy - line.period * sx) / n;
  return line;
}

// A line through (index, time) that outliers do not pull: the median of
// the slopes between beats at least four apart, the median offset, then
// least squares over the beats within an eighth of a beat of it.
Line robustFit(const std::vector<double>& index, const std::vector<double>& time) {
  // Beyond a few hundred beats every few suffice for the slope.
  const size_t n = index.size(), stride = n > 400 ? n / 400 + 1 : 1;
  std::vector<double> values;
  for (size_t i = 0; i < n; i += stride)
    for (size_t j = i + stride; j < n; j += stride)
      if (index[j] - index[i] >= 4)
        values.push_back((time[j] - time[i]) / (index[j] - index[i]));
  Line line;
  if (values.empty())
    return fit(index, time);
  std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
  line.period = values[values.size() / 2];
  values.clear();
  for (size_t i = 0; i < n; ++i)
    values.push_back(time[i] - line.period * index[i]);
  std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
  line.start = values[values.size() / 2];
  for (int round = 0; round < 2; ++round) {
    std::vector<double> keptIndex, keptTime;
    for (size_t i = 0; i < n; ++i)
      if (std::fabs(time[i] - (line.start + line.period * index[i])) < line.period / 8) {
        keptIndex.push_back(index[i]);
        keptTime.push_back(time[i]);
      }
    if (keptIndex.size() < 4)
      break;
    line = fit(keptIndex, keptTime);
  }
  return line;
}

// The beat's length from the gaps between the tracker's beats, near enough
// to be sharpened on the onsets (not to count them over a minute; on
// sparse music the tracker may hold the beat only in bursts, or follow a
// multiple of it): of the lengths that
// its final tempo and the gaps suggest, the longest whose whole multiples
// explain nearly as much of the music as the best one does. The final
// tempo alone may be off by a factor (a tracker settling late), the
// typical gap alone too (a tracker missing beats).
double roughPeriod(const std::vector<double>& beats, double trackerBpm) {
  constexpr double kShortest = 60.0 / 250, kLongest = 60.0 / 40;
  std::vector<double> gaps, candidates;
  for (size_t i = 1; i < beats.size(); ++i)
    gaps.push_back(beats[i] - beats[i - 1]);
  if (trackerBpm > 0)
    candidates.push_back(60.0 / trackerBpm);
  // Every few gaps suffice over a long piece.
  const size_t stride = gaps.size() > 200 ? gaps.size() / 200 + 1 : 1;
  for (size_t i = 0; i < gaps.size(); i += stride)
    for (int n = 1; n <= 4; ++n)
      candidates.push_back(gaps[i] / n);
  auto explained = [&](double period) {
    double seconds = 0;
    for (double gap : gaps) {
      const double beatsBetween = std::round(gap / period);
      if (beatsBetween >= 1 && beatsBetween <= 8 && std::fabs(gap / period - beatsBetween) < 0.1)
        seconds += gap;
    }
    return seconds;
  };
  double best = 0;
  std::vector<double> scores;
  for (double candidate : candidates) {
    scores.push_back(candidate >= kShortest && candidate <= kLongest ? explained(candidate) : 0.0);
    best = std::max(best, scores.back());
  }
  double period = 0;
  for (size_t i = 0; i < candidates.size(); ++i)
    if (best > 0 && scores[i] >= 0.8 * best)
      period = std::max(period, candidates[i]);
  if (!(period > 0))
    return 0;
  // The median of the gaps it explains, each divided by its beats.
  std::vector<double> lengths;
  for (double gap : gaps) {
    const double beatsBetween = std::round(gap / period);
    if (beatsBetween >= 1 && beatsBetween <= 8 && std::fabs(gap / period - beatsBetween) < 0.1)
      lengths.push_back(gap / beatsBetween);
  }
  std::nth_element(lengths.begin(), lengths.begin() + long(lengths.size() / 2), lengths.end());
  return lengths[lengths.size() / 2];
}

float median(std::vector<float> values) {
  if (values.empty())
    return 0.f;
  std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
  return values[values.size() / 2];
}

// A rise of loudness: where it starts, and how steep it is.
struct Onset {
  double time;
  float strength;
};

// Every rise of the envelope that is the steepest within 25 ms either side,
// down to a twentieth of the typical strong one and a thirtieth of the
// music's loud level (quieter ones are noise, the tail of a note, or the
// ripple of a steady tone). Its time is the start of its first block within
// 90 % of its top, as onsetNear places it. Over the first `blocks` only.
std::vector<Onset> findOnsets(const Analysis& a, size_t blocks) {
  const size_t n = std::min(blocks, a.peaks.size()), around = size_t(std::ceil(0.025 * a.rate / double(kBlock)));
  std::vector<float> rise(n);
  for (size_t j = 0; j < n; ++j)
    rise[j] = riseAt(a.peaks, j);
  std::vector<size_t> tops;
  for (size_t j = 0; j < n; ++j) {
    if (!(rise[j] > 0.f))
      continue;
    bool top = true;
    for (size_t k = j > around ? j - around : 0; top && k <= std::min(n - 1, j + around); ++k)
      top = rise[k] < rise[j] || (rise[k] == rise[j] && k >= j);
    if (top)
      tops.push_back(j);
  }
  std::vector<float> strengths;
  for (size_t j : tops)
    strengths.push_back(rise[j]);
  std::vector<Onset> onsets;
  if (strengths.empty())
    return onsets;
  std::sort(strengths.begin(), strengths.end());
  std::vector<float> levels(a.peaks.begin(), a.peaks.begin() + long(n));
  const size_t loud = size_t(0.9 * double(levels.size() - 1));
  std::nth_element(levels.begin(), levels.begin() + long(loud), levels.end());
  const float floor = std::max(strengths[size_t(0.9 * double(strengths.size() - 1))] / 20, levels[loud] / 30);
  const double blockSeconds = double(kBlock) / a.rate;
  for (size_t j : tops) {
    if (rise[j] < floor)
      continue;
    size_t first = j;
    while (first > 0 && j - first < around && rise[first - 1] >= 0.9f * rise[j])
      --first;
    onsets.push_back({double(first) * blockSeconds, rise[j]});
  }
  return onsets;
}

// How much of the onsets' strength falls in step with a beat of `period`
// seconds, from 0 to 1 (the magnitude of their sum as unit vectors at the
// beat's phase, each weighted by its strength), and the phase as the time
// of one beat in `start`.
double coherence(const std::vector<Onset>& onsets, double period, double& start) {
  double re = 0, im = 0, total = 0;
  const double w = 2 * M_PI / period;
  for (const Onset& o : onsets) {
    re += o.strength * std::cos(w * o.time);
    im -= o.strength * std::sin(w * o.time);
    total += o.strength;
  }
  start = -std::atan2(im, re) / w;
  if (start < 0)
    start += period;
  return total > 0 ? std::hypot(re, im) / total : 0;
}

// The period of the most coherent beat within `span` (a share) of
// `period`: a scan finer than the peak of a beat steady over `length`
// seconds is wide, then halving steps around the best.
double sharpen(const std::vector<Onset>& onsets, double period, double span, double length) {
  double start = 0;
  const double step = std::min(span / 8, period / length / 8);
  double best = period, bestValue = coherence(onsets, period, start);
  for (double share = -span; share <= span; share += step) {
    const double candidate = period * (1 + share), value = coherence(onsets, candidate, start);
    if (value > bestValue) {
      bestValue = value;
      best = candidate;
    }
  }
  for (double h = step * best / 2; h > best * 1e-7; h /= 2)
    for (double candidate : {best - h, best + h}) {
      const double value = coherence(onsets, candidate, start);
      if (value > bestValue) {
        bestValue = value;
        best = candidate;
      }
    }
  return best;
}

// A beat the music may have, and how it sounds on its grid.
struct Level {
  Line line;
  double coherence = 0;
  double held = 0;  // the share of its points that carry an onset of a quarter of a strong one
  double loudness = 0;  // the mean strength of the onset at its points, 0 at one without
};

// Where the beats of `period` fall: the onsets' phases in 2 ms bins,
// weighted by strength, summed over `reach` either side; the middle of the
// heaviest sum. Off-beats pull the phase of the coherent sum away from
// the beats (swung ones by a tenth of a beat), never this.
double placeBeats(const std::vector<Onset>& onsets, double period, double reach) {
  const size_t bins = std::max<size_t>(8, size_t(period / 0.002));
  const double width = period / double(bins);
  std::vector<double> weight(bins, 0.0);
  for (const Onset& o : onsets) {
    const double phase = o.time / period - std::floor(o.time / period);
    weight[std::min(bins - 1, size_t(phase * double(bins)))] += o.strength;
  }
  const long span = long(reach / width);
  double best = -1;
  size_t at = 0;
  for (size_t b = 0; b < bins; ++b) {
    double sum = 0;
    for (long d = -span; d <= span; ++d)
      sum += weight[size_t((long(b) + d + long(bins)) % long(bins))];
    if (sum > best) {
      best = sum;
      at = b;
    }
  }
  return (double(at) + 0.5) * width;
}

Level measure(const std::vector<Onset>& onsets, double period, float strong) {
  Level level;
  double start = 0;
  level.coherence = coherence(onsets, period, start);
  level.line.period = period;
  const double reach = std::min(0.035, period / 6), first = onsets.front().time, last = onsets.back().time;
  level.line.start = placeBeats(onsets, period, reach / 2);
  long count = 0, held = 0;
  auto at = onsets.begin();
  for (double t = level.line.start + std::ceil((first - level.line.start) / period - 0.25) * period; t <= last + reach;
       t += period, ++count) {
    while (at != onsets.end() && at->time < t - reach)
      ++at;
    float strength = 0.f;
    for (auto o = at; o != onsets.end() && o->time <= t + reach; ++o)
      strength = std::max(strength, o->strength);
    held += strength >= strong / 4;
    level.loudness += strength;
  }
  level.held = count > 0 ? double(held) / double(count) : 0;
  level.loudness = count > 0 ? level.loudness / double(count) : 0;
  return level;
}

// The beat over the whole music. The candidates: the onsets' most coherent
// period below a second, every one of its multiples and fractions by twos
// and threes that is a tempo, and the period of aubio's tracker, each
// sharpened to its own most coherent period. Of those in step with the
// music, the beat is the fastest whose points nearly all carry onsets: a
// level faster than the beat leaves every other point to the off-beats,
// which are softer or, swung, late; slower ones hold onsets too, but
// every beat between them is left out.
bool findBeat(const Analysis& a, const std::vector<Onset>& onsets, Line& beat) {
  constexpr double kShortest = 60.0 / 250, kLongest = 60.0 / 40;
  const double length = onsets.back().time - onsets.front().time;
  if (onsets.size() < 8 || !(length > 4 * kShortest))
    return false;
  // The scan over beats of 1 to 5 per second, four steps to the width of
  // a peak: each onset's phasor turns by a fixed angle from one frequency
  // to the next, which a multiplication does (sines and cosines for each
  // would be most of the analysis of a long piece).
  constexpr double kLowest = 1.0, kHighest = 5.0;
  const double step = 0.25 / length;
  const size_t steps = size_t((kHighest - kLowest) / step) + 1;
  std::vector<std::complex<double>> sums(steps);
  for (const Onset& o : onsets) {
    std::complex<double> phasor = std::polar(double(o.strength), -2 * M_PI * kLowest * o.time);
    const std::complex<double> turn = std::polar(1.0, -2 * M_PI * step * o.time);
    for (std::complex<double>& sum : sums) {
      sum += phasor;
      phasor *= turn;
    }
  }
  size_t peak = 0;
  for (size_t i = 1; i < steps; ++i)
    if (std::norm(sums[i]) > std::norm(sums[peak]))
      peak = i;
  if (!(std::norm(sums[peak]) > 0))
    return false;
  const double strongest = 1 / (kLowest + double(peak) * step);
  std::vector<double> periods;
  const double tracked = roughPeriod(a.beats, a.trackerBpm);
  if (tracked >= kShortest && tracked <= kLongest)
    periods.push_back(sharpen(onsets, tracked, 0.03, length));
  for (double threes : {1.0 / 3, 1.0, 3.0})
    for (double p = strongest * threes / 32; p <= kLongest; p *= 2)
      if (p >= kShortest) {
        const double sharp = sharpen(onsets, p, 0.01, length);
        bool known = false;
        for (double q : periods)
          known = known || std::fabs(q / sharp - 1) < 0.01;
        if (!known)
          periods.push_back(sharp);
      }
  std::vector<float> strengths;
  for (const Onset& o : onsets)
    strengths.push_back(o.strength);
  std::sort(strengths.begin(), strengths.end());
  const float strong = strengths[size_t(0.9 * double(strengths.size() - 1))];
  std::vector<Level> levels;
  for (double p : periods)
    levels.push_back(measure(onsets, p, strong));
  // The tracker's level, when its points are the loudest of all, is in
  // step even when a dense melody between the beats hides its coherence.
  const Level* trackers = nullptr;
  double mostCoherent = 0, loudest = 0;
  for (const Level& level : levels) {
    mostCoherent = std::max(mostCoherent, level.coherence);
    loudest = std::max(loudest, level.loudness);
    const bool followed = tracked > 0 && std::fabs(level.line.period / tracked - 1) < 0.03;
    if (followed && (!trackers || level.loudness > trackers->loudness))
      trackers = &level;
  }
  auto inStep = [&](const Level& level) {
    return level.coherence >= std::max(0.05, 0.3 * mostCoherent) || (&level == trackers && level.loudness >= loudest);
  };
  double mostHeld = 0;
  for (const Level& level : levels)
    if (inStep(level))
      mostHeld = std::max(mostHeld, level.held);
  auto holds = [&](const Level& level) { return inStep(level) && level.held >= 0.8 * mostHeld; };
  const Level* chosen = nullptr;
  for (const Level& level : levels)
    if (holds(level) && (!chosen || level.line.period < chosen->line.period))
      chosen = &level;
  // A slower level the tracker follows is the beat when its points are
  // clearly louder: the faster one then holds softer notes between beats.
  // Equally loud points (clicks, every one a beat) keep the faster.
  if (chosen && trackers && trackers->line.period > chosen->line.period * 1.03 && holds(*trackers) &&
      trackers->loudness > 1.08 * chosen->loudness)
    chosen = trackers;
  if (!chosen)
    return false;
  beat = chosen->line;
  return true;
}

// The grid from the beat over the whole music, then from the onsets at
// every point of it; false without a steady beat.
bool estimateGrid(const Analysis& a, TempoEstimate& estimate) {
  const std::vector<Onset> onsets = findOnsets(a, size_t(kSearchSeconds * a.rate / double(kBlock)));
  Line line;
  if (onsets.empty() || !findBeat(a, onsets, line))
    return false;
  const double beat = line.period, reach = std::min(0.035, line.period / 4);
  float strength = 0.f;
  std::vector<double> index, time;

  // Every point of the grid with the onset there, over twice the stretch
  // the line was fitted to until that is the whole music, then once more
  // on the grid fitted to all of it: a line fitted over a stretch is
  // exact enough to find the beats over twice as long.
  const double end = double(a.peaks.size() * kBlock) / a.rate;
  std::vector<double> stretches;
  for (double upTo = 2 * kSearchSeconds; upTo < end; upTo *= 2)
    stretches.push_back(upTo);
  stretches.insert(stretches.end(), {end, end});
  long first = 0;
  std::vector<float> strengths;
  for (double upTo : stretches) {
    first = long(std::ceil(-line.start / line.period - 0.25));
    strengths.clear();
    index.clear();
    time.clear();
    for (long n = first; line.start + double(n) * line.period < upTo; ++n) {
      double onset = onsetNear(a, line.start + double(n) * line.period, reach, strength);
      strengths.push_back(strength);
      index.push_back(double(n));
      time.push_back(onset);
    }
    // Points with a real onset (a third of the typical one) refine the line.
    const float typical = median(strengths);
    if (!(typical > 0.f))
      return false;
    std::vector<double> onIndex, onTime;
    for (size_t i = 0; i < strengths.size(); ++i)
      if (strengths[i] >= typical / 3) {
        onIndex.push_back(index[i]);
        onTime.push_back(time[i]);
      }
    if (onIndex.size() < 4)
      return false;
    line = robustFit(onIndex, onTime);
    // A fit that wandered off the beat found has lost it.
    if (!(std::fabs(line.period / beat - 1) < 0.05))
      return false;
  }

  // The first beat: the earliest point from which on four points in a row
  // carry real onsets. Softer notes before it (an intro) do not count: the
  // grid runs on before the first beat anyway.
  const float typical = median(strengths);
  auto onset = [&](size_t i) { return strengths[i] >= typical / 3; };
  size_t start = 0;
  for (; start < strengths.size(); ++start) {
    size_t run = 0;
    while (start + run < strengths.size() && run < 4 && onset(start + run))
      ++run;
    if (run == 4 || start + run == strengths.size())
      break;
  }
  estimate.bpm = 60.0 / line.period;
  estimate.firstBeat = std::max(0.0, line.start + double(first + long(start)) * line.period);
  return true;
}

}  // namespace

TempoDetector::TempoDetector(const kesh::Path& path) {
  thread = std::thread([this, name = path.asString()] { run(name); });
}

TempoDetector::~TempoDetector() {
  cancelled.store(true, std::memory_order_relaxed);
  thread.join();
}

std::optional<TempoEstimate> TempoDetector::getResult() const {
  if (!isFinished())
    return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex);
  return result;
}

std::string TempoDetector::getError() const {
  if (!isFinished())
    return {};
  std::lock_guard<std::mutex> lock(mutex);
  return error;
}

void TempoDetector::run(const std::string& path) {
  pthread_setname_np(pthread_self(), "tempo-detect");
  TempoEstimate estimate;
  std::string why;
  const bool ok = analyse(path, estimate, why);
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (ok)
      result = estimate;
    else
      error = why;
  }
  if (ok)
    progress.store(1.f, std::memory_order_relaxed);
  finished.store(true, std::memory_order_release);
}

bool TempoDetector::analyse(const std::string& path, TempoEstimate& estimate, std::string& why) {
  kesh::Ptr<SoundDecoder> decoder = SoundDecoder::openWhole(path, why);
  if (!decoder)
    return false;
  const int channels = decoder->getChannelCount();
  const int64_t total = decoder->getFrameCount();
  Analysis a;
  a.rate = decoder->getSampleRate();
  Tracker tracker(unsigned(decoder->getSampleRate()));
  if (!tracker.isValid()) {
    why = "Cannot analyse " + path + ": the beat tracker does not take its sample rate";
    return false;
  }

  std::vector<int16_t> frames(kChunk * size_t(channels));
  fvec_t& hop = tracker.input();
  unsigned filled = 0;
  float blockPeak = 0.f;
  size_t inBlock = 0;
  int64_t done = 0;
  const float scale = 1.f / (32768.f * float(channels));
  for (;;) {
    if (cancelled.load(std::memory_order_relaxed)) {
      why = "cancelled";
      return false;
    }
    const size_t got = decoder->read(frames.data(), kChunk);
    const bool atEnd = got == 0;
    // The last hop is filled up with silence.
    const size_t count = atEnd ? (filled ? kHop - filled : 0) : got;
    if (atEnd && !count)
      break;
    for (size_t f = 0; f < count; ++f) {
      float v = 0.f;
      if (!atEnd)
        for (int c = 0; c < channels; ++c)
          v += float(frames[f * size_t(channels) + size_t(c)]);
      v *= scale;
      hop.data[filled++] = v;
      if (filled == kHop) {
        filled = 0;
        double beat = 0;
        if (tracker.step(beat))
          a.beats.push_back(beat);
      }
      if (!atEnd) {
        blockPeak = std::max(blockPeak, std::fabs(v));
        if (++inBlock == kBlock) {
          a.peaks.push_back(blockPeak);
          blockPeak = 0.f;
          inBlock = 0;
        }
      }
    }
    if (atEnd)
      break;
    done += int64_t(got);
    if (total > 0)
      progress.store(std::min(1.f, float(double(done) / double(total))), std::memory_order_relaxed);
  }

  a.trackerBpm = tracker.getBpm();
  if (!estimateGrid(a, estimate)) {
    why = "Cannot detect the tempo of " + path + ": no steady beat found in the music";
    return false;
  }
  return true;
}

}  // namespace tovel::sound
