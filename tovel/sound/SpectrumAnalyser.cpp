#include "SpectrumAnalyser.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

namespace tovel::sound {

namespace {

// FFTW's planner keeps process-wide tables and is not safe from several
// threads; executing a plan is.
std::mutex& plannerMutex() {
  static std::mutex mutex;
  return mutex;
}

// log2 of a positive normal float within about 2e-5: the exponent, plus
// the series of atanh for the mantissa m in [1, 2), t = (m - 1) / (m + 1)
// below 1/3. Branch-free, so the loop over the bins vectorises.
inline float fastLog2(float x) {
  std::uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const float exponent = float(int((bits >> 23) & 0xffu) - 127);
  bits = (bits & 0x007fffffu) | 0x3f800000u;
  float m;
  std::memcpy(&m, &bits, sizeof m);
  const float t = (m - 1.f) / (m + 1.f), t2 = t * t;
  const float series = t * (1.f + t2 * (1.f / 3.f + t2 * (1.f / 5.f + t2 * (1.f / 7.f))));
  return exponent + series * float(2.0 / std::numbers::ln2);
}

}  // namespace

struct SpectrumAnalyser::Plan {
  float* in = nullptr;
  fftwf_complex* out = nullptr;
  fftwf_plan plan = nullptr;
};

SpectrumAnalyser::SpectrumAnalyser(int rate) : plan(new Plan) {
  {
    std::lock_guard<std::mutex> lock(plannerMutex());
    plan->in = fftwf_alloc_real(kWindow);
    plan->out = fftwf_alloc_complex(kBins + 1);
    // Estimated, not measured: the same plan on every run and every
    // thread, so the same samples always give the same bits.
    plan->plan = fftwf_plan_dft_r2c_1d(kWindow, plan->in, plan->out, FFTW_ESTIMATE);
  }
  for (int i = 0; i < kWindow; ++i) {
    const double x = 2.0 * std::numbers::pi * i / kWindow;
    window[size_t(i)] = float(0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2.0 * x));
  }
  const double binWidth = double(std::max(rate, 1)) / kWindow;
  lowEnd = std::clamp(int(std::lround(kLowTop / binWidth)) + 1, 1, kBins);
  midEnd = std::clamp(int(std::lround(kMidTop / binWidth)) + 1, lowEnd, kBins);
}

SpectrumAnalyser::~SpectrumAnalyser() {
  std::lock_guard<std::mutex> lock(plannerMutex());
  fftwf_destroy_plan(plan->plan);
  fftwf_free(plan->in);
  fftwf_free(plan->out);
  delete plan;
}

void SpectrumAnalyser::reset() {
  smoothed.fill(0.f);
  magnitude.fill(0.f);
  flux = 0.f;
}

SpectrumAnalyser::Bands SpectrumAnalyser::step(const float* samples, std::uint8_t* spectrum) {
  float* in = plan->in;
  for (int i = 0; i < kWindow; ++i)
    in[i] = samples[i] * window[size_t(i)];
  fftwf_execute(plan->plan);
  const fftwf_complex* out = plan->out;
  // Bytes are 255 / 70 per decibel; 20 log10(x) = 20 log10(2) log2(x).
  constexpr float kScale = 255.f / (kMaxDecibels - kMinDecibels);
  constexpr float kDecibelsPerOctave = 6.02059991f;
  constexpr float kNorm = 1.f / kWindow;
  // Below this the byte is 0 anyway; it keeps zeros and denormals away
  // from the logarithm.
  const float floor = std::pow(10.f, kMinDecibels / 20.f);
  float rise = 0.f;
  float power[kBins];
  for (int k = 0; k < kBins; ++k) {
    const float re = out[k][0] * kNorm, im = out[k][1] * kNorm;
    const float p = re * re + im * im;
    power[k] = p;
    const float m = std::sqrt(p);
    rise += std::max(0.f, m - magnitude[size_t(k)]);
    magnitude[size_t(k)] = m;
    const float s = kSmoothing * smoothed[size_t(k)] + (1.f - kSmoothing) * m;
    smoothed[size_t(k)] = s;
    const float level = (kDecibelsPerOctave * fastLog2(std::max(s, floor)) - kMinDecibels) * kScale;
    spectrum[k] = std::uint8_t(std::clamp(level, 0.f, 255.f));
  }
  flux = rise;
  Bands bands;
  // Bin 0 is the offset, no band's.
  for (int k = 1; k < lowEnd; ++k)
    bands.low += power[k];
  for (int k = lowEnd; k < midEnd; ++k)
    bands.mid += power[k];
  for (int k = midEnd; k < kBins; ++k)
    bands.high += power[k];
  bands.whole = bands.low + bands.mid + bands.high;
  return bands;
}

}  // namespace tovel::sound
