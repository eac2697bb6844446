#pragma once

#include <array>
#include <cstdint>

namespace tovel::sound {

// One step of the music's analysis: the spectrum of a window of kWindow
// mono samples (the newest last), as the browsers' analyser node computes
// it for the shaders that read music: a Blackman window (alpha 0.16), the
// magnitude of each bin divided by kWindow, smoothed over time as
// kSmoothing times the previous step's plus the rest of this one, then in
// decibels from kMinDecibels to kMaxDecibels mapped to 0..255 (silence,
// and anything quieter than kMinDecibels, is 0). Bin k is k * rate /
// kWindow Hz. Also the power of the low, middle and high bands and of
// the whole, and the spectral flux that places onsets.
//
// The steps must come in order: each smooths over the ones before. The
// plan and the buffers are the analyser's own, so analysers on several
// threads run at once; making one takes a lock of FFTW's planner.
class FrequencyAnalyser {
public:
  static constexpr int kWindow = 1024;
  static constexpr int kBins = kWindow / 2;
  static constexpr float kSmoothing = 0.8f;
  static constexpr float kMinDecibels = -100.f;
  static constexpr float kMaxDecibels = -30.f;
  // The bands' upper edges, Hz; the high band reaches to half the rate.
  static constexpr float kLowTop = 250.f;
  static constexpr float kMidTop = 4000.f;

  struct Bands {
    // Sums of the squared magnitudes of the bins in each band, of this
    // step alone (unsmoothed).
    float low = 0.f, mid = 0.f, high = 0.f, whole = 0.f;
  };

  // For music at `rate` frames per second (the band edges depend on it).
  explicit FrequencyAnalyser(int rate);
  ~FrequencyAnalyser();
  FrequencyAnalyser(const FrequencyAnalyser&) = delete;
  FrequencyAnalyser& operator=(const FrequencyAnalyser&) = delete;

  // Analyses kWindow samples, from -1 to 1: writes the smoothed spectrum
  // bytes and returns the step's band powers.
  Bands step(const float* samples, std::uint8_t* spectrum);
  // The spectrum's bytes of `count` magnitudes, exactly as the decibel
  // mapping above gives them (no byte is off by rounding).
  static void toBytes(const float* magnitudes, int count, std::uint8_t* bytes);
  // Since the step before: the sum over bins of each rise of magnitude.
  float getFlux() const { return flux; }

private:
  struct Plan;
  Plan* plan;
  std::array<float, kWindow> window;
  std::array<float, kBins> smoothed{};
  std::array<float, kBins> magnitude{};
  int lowEnd, midEnd;  // first bin of the next band
  float flux = 0.f;
};

}  // namespace tovel::sound
