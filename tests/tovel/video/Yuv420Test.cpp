// The CPU conversion to yuv420p: the codes of known colours, and the same
// bytes whatever the rows' order in memory or the number of threads. Its
// agreement with swscale and with the GPU pass is YuvConverterGLTest.cpp.
#include <tovel/video/Yuv420.h>

#include <kesh/Exception.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using tovel::video::YuvMatrix;
using tovel::video::convertToYuv420;

namespace {

struct Colour {
  const char* name;
  YuvMatrix matrix;
  std::uint8_t rgb[3];
  int y, cb, cr;
};

// The matrices' published limited-range codes of pure colours.
const Colour kColours[] = {
    {"black709", YuvMatrix::BT709, {0, 0, 0}, 16, 128, 128},
    {"white709", YuvMatrix::BT709, {255, 255, 255}, 235, 128, 128},
    {"grey601", YuvMatrix::BT601, {128, 128, 128}, 126, 128, 128},
    {"red709", YuvMatrix::BT709, {255, 0, 0}, 63, 102, 240},
    {"green709", YuvMatrix::BT709, {0, 255, 0}, 173, 42, 26},
    {"blue709", YuvMatrix::BT709, {0, 0, 255}, 32, 240, 118},
    {"red601", YuvMatrix::BT601, {255, 0, 0}, 81, 90, 240},
    {"blue601", YuvMatrix::BT601, {0, 0, 255}, 41, 240, 110},
};

class Yuv420Colour : public ::testing::TestWithParam<Colour> {};

TEST_P(Yuv420Colour, givesTheMatrixsCodes) {
  const Colour& c = GetParam();
  // 4 x 2: two chroma samples, each of one flat block.
  std::vector<std::uint8_t> rgba(4 * 2 * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    std::memcpy(&rgba[i], c.rgb, 3);
    rgba[i + 3] = std::uint8_t(i * 37);  // alpha, ignored
  }
  std::vector<std::uint8_t> yuv(4 * 2 * 3 / 2);
  convertToYuv420(rgba.data(), 16, 4, 2, c.matrix, yuv.data());
  for (int i = 0; i < 8; i++)
    EXPECT_EQ(yuv[i], c.y) << "Y " << i;
  for (int i = 8; i < 10; i++)
    EXPECT_EQ(yuv[i], c.cb) << "Cb " << i - 8;
  for (int i = 10; i < 12; i++)
    EXPECT_EQ(yuv[i], c.cr) << "Cr " << i - 10;
}

INSTANTIATE_TEST_SUITE_P(, Yuv420Colour, ::testing::ValuesIn(kColours),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Yuv420, givesTheSameBytesForAnyRowOrderAndThreadCount) {
  // Tall enough for several bands of rows; a width that is no multiple
  // of any vector's length.
  constexpr unsigned kW = 202, kH = 540;
  std::vector<std::uint8_t> topFirst(std::size_t(kW) * kH * 4), bottomFirst(topFirst.size());
  std::mt19937 random(3);
  for (std::uint8_t& byte : topFirst)
    byte = std::uint8_t(random());
  const std::size_t row = std::size_t(kW) * 4;
  for (unsigned y = 0; y < kH; y++)
    std::memcpy(&bottomFirst[(kH - 1 - y) * row], &topFirst[y * row], row);
  const std::size_t size = std::size_t(kW) * kH * 3 / 2;
  std::vector<std::uint8_t> expected(size);
  convertToYuv420(topFirst.data(), std::ptrdiff_t(row), kW, kH, YuvMatrix::BT709, expected.data());
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    std::vector<std::uint8_t> got(size, 0);
    convertToYuv420(&bottomFirst[(kH - 1) * row], -std::ptrdiff_t(row), kW, kH, YuvMatrix::BT709, got.data(),
                    threads);
    EXPECT_TRUE(got == expected);
  }
}

TEST(Yuv420, refusesOddSides) {
  std::vector<std::uint8_t> rgba(4 * 3 * 4), yuv(4 * 3 * 2);
  EXPECT_THROW(convertToYuv420(rgba.data(), 16, 4, 3, YuvMatrix::BT709, yuv.data()), kesh::Exception);
  EXPECT_THROW(convertToYuv420(rgba.data(), 12, 3, 4, YuvMatrix::BT709, yuv.data()), kesh::Exception);
}

}  // namespace
