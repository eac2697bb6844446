#include "SpectrumAnalyser.h"

#include <fftw3.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Magnitudes are divided by the window's length, as the analyser does.
constexpr float kNorm = 1.f / SpectrumAnalyser::kWindow;
// Bytes are 255 / 70 per decibel; 20 log10(x) = 20 log10(2) log2(x).
constexpr float kScale = 255.f / (SpectrumAnalyser::kMaxDecibels - SpectrumAnalyser::kMinDecibels);
constexpr float kDecibelsPerOctave = 6.02059991f;
constexpr float kToOctaves = float(2.0 / std::numbers::ln2);
// -100 dB: below it the byte is 0 anyway; it keeps zeros and denormals
// away from the logarithm.
constexpr float kFloor = 1e-5f;

// log2 of a positive normal float within about 2e-5: the exponent, plus
// the series of atanh for the mantissa m in [1, 2), t = (m - 1) / (m + 1)
// below 1/3. Branch-free, as the four-bin loop computes it too.
inline float fastLog2(float x) {
  std::uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const float exponent = float(int((bits >> 23) & 0xffu) - 127);
  bits = (bits & 0x007fffffu) | 0x3f800000u;
  float m;
  std::memcpy(&m, &bits, sizeof m);
  const float t = (m - 1.f) / (m + 1.f), t2 = t * t;
  const float series = t * (1.f + t2 * (1.f / 3.f + t2 * (1.f / 5.f + t2 * (1.f / 7.f))));
  return exponent + series * kToOctaves;
}

// In four lanes, so that the additions do not wait on each other.
float sum(const float* values, int from, int to) {
  float lanes[4] = {0.f, 0.f, 0.f, 0.f};
  int i = from;
  for (; i + 4 <= to; i += 4)
    for (int l = 0; l < 4; ++l)
      lanes[l] += values[i + l];
  for (; i < to; ++i)
    lanes[0] += values[i];
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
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

SpectrumAnalyser::Bands SpectrumAnalyser::step(const float* samples, std::uint8_t* spectrum) {
  float* in = plan->in;
  const float* weights = window.data();
#if defined(__SSE2__)
  for (int i = 0; i < kWindow; i += 4)
    _mm_store_ps(in + i, _mm_mul_ps(_mm_loadu_ps(samples + i), _mm_loadu_ps(weights + i)));
#else
  for (int i = 0; i < kWindow; ++i)
    in[i] = samples[i] * weights[i];
#endif
  fftwf_execute(plan->plan);
  const float* out = &plan->out[0][0];
  float power[kBins];
  float rise = 0.f;
  int k = 0;
#if defined(__SSE2__)
  // Four bins at a time, the same arithmetic as the loop below.
  const __m128 norm = _mm_set1_ps(kNorm * kNorm), zero = _mm_setzero_ps();
  const __m128 keep = _mm_set1_ps(kSmoothing), take = _mm_set1_ps(1.f - kSmoothing);
  const __m128 low = _mm_set1_ps(kFloor), one = _mm_set1_ps(1.f), top = _mm_set1_ps(255.f);
  const __m128 third = _mm_set1_ps(1.f / 3.f), fifth = _mm_set1_ps(1.f / 5.f), seventh = _mm_set1_ps(1.f / 7.f);
  const __m128 toOctaves = _mm_set1_ps(kToOctaves), scale = _mm_set1_ps(kScale * kDecibelsPerOctave);
  const __m128 offset = _mm_set1_ps(-kMinDecibels * kScale);
  const __m128i mantissa = _mm_set1_epi32(0x007fffff), unit = _mm_set1_epi32(0x3f800000), bias = _mm_set1_epi32(127);
  __m128 rises = zero;
  for (; k < kBins; k += 4) {
    const __m128 a = _mm_load_ps(out + 2 * k), b = _mm_load_ps(out + 2 * k + 4);
    const __m128 re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 p = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im)), norm);
    _mm_storeu_ps(power + k, p);
    const __m128 m = _mm_sqrt_ps(p);
    rises = _mm_add_ps(rises, _mm_max_ps(zero, _mm_sub_ps(m, _mm_loadu_ps(magnitude.data() + k))));
    _mm_storeu_ps(magnitude.data() + k, m);
    const __m128 smooth =
        _mm_add_ps(_mm_mul_ps(keep, _mm_loadu_ps(smoothed.data() + k)), _mm_mul_ps(take, m));
    _mm_storeu_ps(smoothed.data() + k, smooth);
    const __m128i bits = _mm_castps_si128(_mm_max_ps(smooth, low));
    const __m128 exponent = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_srli_epi32(bits, 23), bias));
    const __m128 fraction = _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, mantissa), unit));
    const __m128 t = _mm_div_ps(_mm_sub_ps(fraction, one), _mm_add_ps(fraction, one)), t2 = _mm_mul_ps(t, t);
    const __m128 series = _mm_mul_ps(
        t, _mm_add_ps(one, _mm_mul_ps(t2, _mm_add_ps(third, _mm_mul_ps(t2, _mm_add_ps(fifth, _mm_mul_ps(t2, seventh)))))));
    const __m128 octaves = _mm_add_ps(exponent, _mm_mul_ps(series, toOctaves));
    const __m128 level = _mm_min_ps(top, _mm_max_ps(zero, _mm_add_ps(_mm_mul_ps(octaves, scale), offset)));
    const __m128i bytes = _mm_cvttps_epi32(level);
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), _mm_setzero_si128());
    const int four = _mm_cvtsi128_si32(packed);
    std::memcpy(spectrum + k, &four, 4);
  }
  float lanes[4];
  _mm_storeu_ps(lanes, rises);
  rise = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#endif
  for (; k < kBins; ++k) {
    const float re = out[2 * k], im = out[2 * k + 1];
    const float p = (re * re + im * im) * (kNorm * kNorm);
    power[k] = p;
    const float m = std::sqrt(p);
    rise += std::max(0.f, m - magnitude[size_t(k)]);
    magnitude[size_t(k)] = m;
    const float smooth = kSmoothing * smoothed[size_t(k)] + (1.f - kSmoothing) * m;
    smoothed[size_t(k)] = smooth;
    const float level = fastLog2(std::max(smooth, kFloor)) * (kScale * kDecibelsPerOctave) - kMinDecibels * kScale;
    spectrum[k] = std::uint8_t(std::clamp(level, 0.f, 255.f));
  }
  flux = rise;
  Bands bands;
  // Bin 0 is the offset, no band's.
  bands.low = sum(power, 1, lowEnd);
  bands.mid = sum(power, lowEnd, midEnd);
  bands.high = sum(power, midEnd, kBins);
  bands.whole = bands.low + bands.mid + bands.high;
  return bands;
}

}  // namespace tovel::sound
