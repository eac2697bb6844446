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

// The byte of a magnitude s is floor((20 log10(s) - kMinDecibels) * 255 /
// (kMaxDecibels - kMinDecibels)), clamped to 0..255, in exact arithmetic.
// The level in bytes is kBytesPerOctave * log2(s) + kBytesAtOne.
constexpr double kBytesPerDecibel = 255.0 / double(SpectrumAnalyser::kMaxDecibels - SpectrumAnalyser::kMinDecibels);
constexpr float kBytesPerOctave = float(kBytesPerDecibel * 20.0 * 0.30102999566398119521);
constexpr float kBytesAtOne = float(-double(SpectrumAnalyser::kMinDecibels) * kBytesPerDecibel);
// -120 dB: far below byte 1, so that silence is never near a threshold;
// it keeps zeros and denormals away from the logarithm.
constexpr float kFloor = 1e-6f;
// log2(1 + x) for x in [0, 1) within 1.7e-5 (3.7e-4 of a byte): the
// polynomial through the Chebyshev nodes of degree 5.
constexpr float kLog2[6] = {1.6514670883351556e-05f, 1.4414924117615537f, -0.7064864491338083f,
                            0.40947029869795765f,    -0.18748860458973862f, 0.043004957791890897f};
// Levels nearer than this to a whole byte are settled by the thresholds;
// ten times the polynomial's error and the float rounding of the level.
constexpr float kNearThreshold = 1.f / 256.f;

// thresholds()[b], b = 1..255: the least float whose byte is at least b.
const std::array<float, 256>& thresholds() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int b = 1; b < 256; ++b) {
      const double decibels = b / kBytesPerDecibel + double(SpectrumAnalyser::kMinDecibels);
      const double least = std::pow(10.0, decibels / 20.0);
      float f = float(least);
      if (double(f) < least)
        f = std::nextafter(f, 1.f);
      t[size_t(b)] = f;
    }
    return t;
  }();
  return table;
}

// The byte by the thresholds alone: how many of them s reaches.
std::uint8_t exactByte(float s, const std::array<float, 256>& t) {
  if (!(s >= t[1]))
    return 0;
  return std::uint8_t(std::upper_bound(t.begin() + 1, t.end(), s) - (t.begin() + 1));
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

void SpectrumAnalyser::toBytes(const float* magnitudes, int count, std::uint8_t* bytes) {
  const std::array<float, 256>& t = thresholds();
  int k = 0;
#if defined(__SSE2__)
  // Four at a time: the level from a fast log2 (the float's exponent and
  // a polynomial of its mantissa), exact wherever it is not within
  // kNearThreshold of a whole byte; the few that are get their byte from
  // the thresholds.
  const __m128 low = _mm_set1_ps(kFloor), one = _mm_set1_ps(1.f), zero = _mm_setzero_ps();
  const __m128 top = _mm_set1_ps(255.f), half = _mm_set1_ps(0.5f), topHalf = _mm_set1_ps(255.5f);
  const __m128 c0 = _mm_set1_ps(kLog2[0]), c1 = _mm_set1_ps(kLog2[1]), c2 = _mm_set1_ps(kLog2[2]);
  const __m128 c3 = _mm_set1_ps(kLog2[3]), c4 = _mm_set1_ps(kLog2[4]), c5 = _mm_set1_ps(kLog2[5]);
  const __m128 scale = _mm_set1_ps(kBytesPerOctave), offset = _mm_set1_ps(kBytesAtOne);
  const __m128 near = _mm_set1_ps(kNearThreshold), sign = _mm_set1_ps(-0.f);
  const __m128i mantissa = _mm_set1_epi32(0x007fffff), unit = _mm_set1_epi32(0x3f800000), bias = _mm_set1_epi32(127);
  for (; k + 4 <= count; k += 4) {
    const __m128 s = _mm_max_ps(_mm_loadu_ps(magnitudes + k), low);
    const __m128i bits = _mm_castps_si128(s);
    const __m128 exponent = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_srli_epi32(bits, 23), bias));
    const __m128 x = _mm_sub_ps(_mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, mantissa), unit)), one);
    __m128 poly = _mm_add_ps(c4, _mm_mul_ps(x, c5));
    poly = _mm_add_ps(c3, _mm_mul_ps(x, poly));
    poly = _mm_add_ps(c2, _mm_mul_ps(x, poly));
    poly = _mm_add_ps(c1, _mm_mul_ps(x, poly));
    poly = _mm_add_ps(c0, _mm_mul_ps(x, poly));
    const __m128 level = _mm_add_ps(_mm_mul_ps(_mm_add_ps(exponent, poly), scale), offset);
    const __m128i packed = _mm_cvttps_epi32(_mm_min_ps(top, _mm_max_ps(zero, level)));
    const __m128i four = _mm_packus_epi16(_mm_packs_epi32(packed, packed), _mm_setzero_si128());
    const int word = _mm_cvtsi128_si32(four);
    std::memcpy(bytes + k, &word, 4);
    const __m128 whole = _mm_cvtepi32_ps(_mm_cvtps_epi32(level));
    const __m128 close = _mm_and_ps(_mm_cmplt_ps(_mm_andnot_ps(sign, _mm_sub_ps(level, whole)), near),
                                    _mm_and_ps(_mm_cmpgt_ps(level, half), _mm_cmplt_ps(level, topHalf)));
    if (const int lanes = _mm_movemask_ps(close)) [[unlikely]] {
      for (int l = 0; l < 4; ++l)
        if (lanes & (1 << l))
          bytes[k + l] = exactByte(magnitudes[k + l], t);
    }
  }
#endif
  for (; k < count; ++k)
    bytes[k] = exactByte(magnitudes[k], t);
}

SpectrumAnalyser::Bands SpectrumAnalyser::step(const float* samples, std::uint8_t* spectrum) {
  // The window is applied as the samples go into the transform's buffer.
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
  __m128 rises = zero;
  for (; k < kBins; k += 4) {
    const __m128 a = _mm_load_ps(out + 2 * k), b = _mm_load_ps(out + 2 * k + 4);
    const __m128 re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 p = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im)), norm);
    _mm_storeu_ps(power + k, p);
    const __m128 m = _mm_sqrt_ps(p);
    rises = _mm_add_ps(rises, _mm_max_ps(zero, _mm_sub_ps(m, _mm_loadu_ps(magnitude.data() + k))));
    _mm_storeu_ps(magnitude.data() + k, m);
    _mm_storeu_ps(smoothed.data() + k, _mm_add_ps(_mm_mul_ps(keep, _mm_loadu_ps(smoothed.data() + k)), _mm_mul_ps(take, m)));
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
    smoothed[size_t(k)] = kSmoothing * smoothed[size_t(k)] + (1.f - kSmoothing) * m;
  }
  flux = rise;
  toBytes(smoothed.data(), kBins, spectrum);
  Bands bands;
  // Bin 0 is the offset, no band's.
  bands.low = sum(power, 1, lowEnd);
  bands.mid = sum(power, lowEnd, midEnd);
  bands.high = sum(power, midEnd, kBins);
  bands.whole = bands.low + bands.mid + bands.high;
  return bands;
}

}  // namespace tovel::sound
