// The spectrum's bytes against the decibel mapping worked out in double
// precision: every threshold between two bytes, both sides of it, on the
// four-at-a-time path and the one-at-a-time tail, and a sweep of the whole
// range of magnitudes.
#include <tovel/sound/FrequencyAnalyser.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using tovel::sound::FrequencyAnalyser;

namespace {

constexpr double kBytesPerDecibel = 255.0 / (FrequencyAnalyser::kMaxDecibels - FrequencyAnalyser::kMinDecibels);

int expectedByte(float magnitude) {
  if (!(magnitude > 0.f))
    return 0;
  const double level = (20.0 * std::log10(double(magnitude)) - FrequencyAnalyser::kMinDecibels) * kBytesPerDecibel;
  return int(std::floor(std::clamp(level, 0.0, 255.0)));
}

// Bytes of `magnitudes` from the start, and from one further on, so that
// each value goes through both the four-at-a-time path and the tail.
void expectExact(const std::vector<float>& magnitudes) {
  for (size_t from : {size_t(0), size_t(1), size_t(2), size_t(3)}) {
    if (from >= magnitudes.size())
      break;
    const int count = int(magnitudes.size() - from);
    std::vector<std::uint8_t> bytes(size_t(count), 77);
    FrequencyAnalyser::toBytes(magnitudes.data() + from, count, bytes.data());
    for (int i = 0; i < count; ++i)
      ASSERT_EQ(int(bytes[size_t(i)]), expectedByte(magnitudes[from + size_t(i)]))
          << "magnitude " << magnitudes[from + size_t(i)] << " (index " << i << " from " << from << ")";
  }
}

}  // namespace

TEST(FrequencyAnalyserTest, eachByteBeginsExactlyAtItsDecibelThreshold) {
  std::vector<float> magnitudes;
  for (int b = 1; b < 256; ++b) {
    const double least = std::pow(10.0, (b / kBytesPerDecibel + FrequencyAnalyser::kMinDecibels) / 20.0);
    float at = float(least);
    if (double(at) < least)
      at = std::nextafter(at, 1.f);
    // The float before the threshold, the threshold and the one after.
    magnitudes.push_back(std::nextafter(at, 0.f));
    magnitudes.push_back(at);
    magnitudes.push_back(std::nextafter(at, 1.f));
    ASSERT_EQ(expectedByte(at), b);
    ASSERT_EQ(expectedByte(std::nextafter(at, 0.f)), b - 1);
  }
  expectExact(magnitudes);
}

TEST(FrequencyAnalyserTest, theWholeRangeOfMagnitudesGivesTheMappingsBytes) {
  // Every 601st float from far below -100 dB to far above -30 dB.
  std::vector<float> magnitudes;
  std::uint32_t bits;
  const float lowest = 1e-7f;
  std::memcpy(&bits, &lowest, sizeof bits);
  for (float m = lowest; m < 4.f; bits += 601) {
    std::memcpy(&m, &bits, sizeof m);
    magnitudes.push_back(m);
  }
  expectExact(magnitudes);
  // Silence, denormals, a NaN and the loudest floats.
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<std::uint8_t> bytes(8, 77);
  const float odd[8] = {0.f, -0.f, std::numeric_limits<float>::denorm_min(), -1.f, std::nanf(""), 1e30f, inf, -inf};
  FrequencyAnalyser::toBytes(odd, 8, bytes.data());
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 255, 255, 0}));
}
