#include "FrequencyAnalyser.h"

#include <fftw3.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#define TOVEL_SPECTRUM_AVX2 1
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
constexpr float kNorm = 1.f / FrequencyAnalyser::kWindow;

// The byte of a magnitude s is floor((20 log10(s) - kMinDecibels) * 255 /
// (kMaxDecibels - kMinDecibels)), clamped to 0..255, in exact arithmetic.
// The level in bytes is kBytesPerOctave * log2(s) + kBytesAtOne.
constexpr double kBytesPerDecibel = 255.0 / double(FrequencyAnalyser::kMaxDecibels - FrequencyAnalyser::kMinDecibels);
constexpr float kBytesPerOctave = float(kBytesPerDecibel * 20.0 * 0.30102999566398119521);
constexpr float kBytesAtOne = float(-double(FrequencyAnalyser::kMinDecibels) * kBytesPerDecibel);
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
      const double decibels = b / kBytesPerDecibel + double(FrequencyAnalyser::kMinDecibels);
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
#if defined(__SSE2__)
  __m128 four = _mm_setzero_ps();
  for (; i + 4 <= to; i += 4)
    four = _mm_add_ps(four, _mm_loadu_ps(values + i));
  _mm_storeu_ps(lanes, four);
#else
  for (; i + 4 <= to; i += 4)
    for (int l = 0; l < 4; ++l)
      lanes[l] += values[i + l];
#endif
  for (; i < to; ++i)
    lanes[0] += values[i];
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

#if defined(__SSE2__)
namespace sse {
struct Lanes {
  using F = __m128;
  using I = __m128i;
  static constexpr int kWidth = 4;
  static F set(float v) { return _mm_set1_ps(v); }
  static F load(const float* p) { return _mm_loadu_ps(p); }
  static void store(float* p, F v) { _mm_storeu_ps(p, v); }
  static F add(F a, F b) { return _mm_add_ps(a, b); }
  static F sub(F a, F b) { return _mm_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm_mul_ps(a, b); }
  static F max(F a, F b) { return _mm_max_ps(a, b); }
  static F min(F a, F b) { return _mm_min_ps(a, b); }
  static F sqrt(F a) { return _mm_sqrt_ps(a); }
  static F abs(F a) { return _mm_andnot_ps(_mm_set1_ps(-0.f), a); }
  static F less(F a, F b) { return _mm_cmplt_ps(a, b); }
  static F both(F a, F b) { return _mm_and_ps(a, b); }
  static int signs(F a) { return _mm_movemask_ps(a); }
  static I bits(F a) { return _mm_castps_si128(a); }
  static F exponent(I b) { return _mm_cvtepi32_ps(_mm_sub_epi32(_mm_srli_epi32(b, 23), _mm_set1_epi32(127))); }
  // The mantissa as a float in [1, 2).
  static F mantissa(I b) {
    return _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(b, _mm_set1_epi32(0x007fffff)), _mm_set1_epi32(0x3f800000)));
  }
  static F nearest(F a) { return _mm_cvtepi32_ps(_mm_cvtps_epi32(a)); }
  static I truncate(F a) { return _mm_cvttps_epi32(a); }
  // Lanes holding 0..255.
  static void storeBytes(std::uint8_t* p, I v) {
    const int word = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128()));
    std::memcpy(p, &word, 4);
  }
  // Interleaved complex numbers into their real and imaginary parts.
  static void deinterleave(const float* p, F& re, F& im) {
    const F a = _mm_loadu_ps(p), b = _mm_loadu_ps(p + 4);
    re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
  }
};
#include "FrequencyAnalyser.inl"
}  // namespace sse
#endif

#if TOVEL_SPECTRUM_AVX2
// Built for AVX2 and run only where the processor has it; no fused
// multiply-add, so that the bits are those of the four lanes.
#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx {
struct Lanes {
  using F = __m256;
  using I = __m256i;
  static constexpr int kWidth = 8;
  static F set(float v) { return _mm256_set1_ps(v); }
  static F load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, F v) { _mm256_storeu_ps(p, v); }
  static F add(F a, F b) { return _mm256_add_ps(a, b); }
  static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
  static F max(F a, F b) { return _mm256_max_ps(a, b); }
  static F min(F a, F b) { return _mm256_min_ps(a, b); }
  static F sqrt(F a) { return _mm256_sqrt_ps(a); }
  static F abs(F a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.f), a); }
  static F less(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
  static F both(F a, F b) { return _mm256_and_ps(a, b); }
  static int signs(F a) { return _mm256_movemask_ps(a); }
  static I bits(F a) { return _mm256_castps_si256(a); }
  static F exponent(I b) {
    return _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_srli_epi32(b, 23), _mm256_set1_epi32(127)));
  }
  static F mantissa(I b) {
    return _mm256_castsi256_ps(
        _mm256_or_si256(_mm256_and_si256(b, _mm256_set1_epi32(0x007fffff)), _mm256_set1_epi32(0x3f800000)));
  }
  static F nearest(F a) { return _mm256_cvtepi32_ps(_mm256_cvtps_epi32(a)); }
  static I truncate(F a) { return _mm256_cvttps_epi32(a); }
  static void storeBytes(std::uint8_t* p, I v) {
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(words, words));
  }
  // The shuffle works within halves (re 0 1 4 5 | 2 3 6 7); the permute
  // puts the pairs in order.
  static F order(F v) {
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(v), _MM_SHUFFLE(3, 1, 2, 0)));
  }
  static void deinterleave(const float* p, F& re, F& im) {
    const F a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8);
    re = order(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    im = order(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  }
};
#include "FrequencyAnalyser.inl"
}  // namespace avx
#pragma GCC pop_options

bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

struct FrequencyAnalyser::Plan {
  float* in = nullptr;
  fftwf_complex* out = nullptr;
  fftwf_plan plan = nullptr;
};

FrequencyAnalyser::FrequencyAnalyser(int rate) : plan(new Plan) {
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

FrequencyAnalyser::~FrequencyAnalyser() {
  std::lock_guard<std::mutex> lock(plannerMutex());
  fftwf_destroy_plan(plan->plan);
  fftwf_free(plan->in);
  fftwf_free(plan->out);
  delete plan;
}

void FrequencyAnalyser::toBytes(const float* magnitudes, int count, std::uint8_t* bytes) {
  const std::array<float, 256>& t = thresholds();
  int k = 0;
#if TOVEL_SPECTRUM_AVX2
  if (hasAvx2())
    k = avx::bytesOf(magnitudes, count, bytes, t);
#endif
#if defined(__SSE2__)
  k += sse::bytesOf(magnitudes + k, count - k, bytes + k, t);
#endif
  for (; k < count; ++k)
    bytes[k] = exactByte(magnitudes[k], t);
}

FrequencyAnalyser::Bands FrequencyAnalyser::step(const float* samples, std::uint8_t* spectrum) {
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
  float power[kBins], rises[kBins];
  int k = 0;
#if TOVEL_SPECTRUM_AVX2
  if (hasAvx2()) {
    avx::binsOf(out, kBins, power, rises, magnitude.data(), smoothed.data());
    k = kBins;
  }
#endif
#if defined(__SSE2__)
  if (k == 0) {
    sse::binsOf(out, kBins, power, rises, magnitude.data(), smoothed.data());
    k = kBins;
  }
#endif
  // The same arithmetic, one bin at a time.
  for (; k < kBins; ++k) {
    const float re = out[2 * k], im = out[2 * k + 1];
    const float p = (re * re + im * im) * (kNorm * kNorm);
    power[k] = p;
    const float m = std::sqrt(p);
    rises[k] = std::max(0.f, m - magnitude[size_t(k)]);
    magnitude[size_t(k)] = m;
    smoothed[size_t(k)] = kSmoothing * smoothed[size_t(k)] + (1.f - kSmoothing) * m;
  }
  // Summed in the same order whatever the lanes, so the bits are too.
  flux = sum(rises, 0, kBins);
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
