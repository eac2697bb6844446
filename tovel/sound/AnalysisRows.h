#pragma once

#include <array>
#include <cstdint>

namespace tovel::sound {

// What a shader reads of the music at one time, a row each of a texture
// 512 texels wide: the spectrum (FrequencyAnalyser's bytes, bin k at k *
// rate / 1024 Hz) and the newest 512 samples of the mono mix (128 is
// silence, 0 and 255 the extremes).
struct AnalysisRows {
  static constexpr int kWidth = 512;
  std::array<std::uint8_t, kWidth> spectrum{};
  std::array<std::uint8_t, kWidth> wave{};

  AnalysisRows() { wave.fill(128); }
  bool operator==(const AnalysisRows&) const = default;
};

}  // namespace tovel::sound
