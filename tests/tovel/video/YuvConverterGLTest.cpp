// The GPU conversion to yuv420p against swscale's (through ffmpeg) and
// the CPU's on the same pictures, and the read-back ring's order.
#include <tovel/GL/FramebufferCanvas.h>
#include <tovel/GL/Texture.h>
#include <tovel/video/Yuv420.h>
#include <tovel/video/YuvConverter.h>

#include "Command.h"
#include "TempDir.h"
#include "WindowFixture.h"

#include <kesh/Exception.h>
#include <kesh/Image.h>
#include <kesh/Ptr.h>
#include <kesh/Ref.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using tovel::GL::Texture;
using tovel::video::YuvConverter;

namespace {

// 38 rows: the Cr plane starts half way along a row of the planes' target.
constexpr unsigned kWidth = 64, kHeight = 38;

class YuvConverterGL : public test::gl::WindowFixture {
protected:
  YuvConverterGL() : WindowFixture(64, 48) {}

  // Random colours over the whole gamut, one to each 2 × 2 block, so that
  // any chroma filter swscale picks sees a flat block; pure black, white
  // and primaries in the first blocks.
  static kesh::Image picture(unsigned seed) {
    kesh::Image image(kesh::RGBA8888, kWidth, kHeight);
    std::mt19937 random(seed);
    const std::uint8_t fixed[][3] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    std::uint8_t* p = image.getPixels();
    for (unsigned by = 0; by < kHeight / 2; by++) {
      for (unsigned bx = 0; bx < kWidth / 2; bx++) {
        std::uint8_t c[3];
        const unsigned block = by * (kWidth / 2) + bx;
        for (int i = 0; i < 3; i++)
          c[i] = block < 5 ? fixed[block][i] : std::uint8_t(random() & 255);
        for (unsigned y = 2 * by; y < 2 * by + 2; y++) {
          for (unsigned x = 2 * bx; x < 2 * bx + 2; x++) {
            std::uint8_t* q = p + (y * kWidth + x) * 4;
            std::memcpy(q, c, 3);
            q[3] = 255;
          }
        }
      }
    }
    return image;
  }

  // swscale's yuv420p of the picture, limited range, `matrix` "bt709" or
  // "bt601".
  std::string reference(const kesh::Image& image, const char* matrix) {
    const std::string in =
        dir.write("in.rgba", std::string(reinterpret_cast<const char*>(image.getPixels()), std::size_t(kWidth) * kHeight * 4));
    int status = -1;
    std::string out = test::runCommand(
        "ffmpeg -v error -f rawvideo -pix_fmt rgba -s " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
            " -i " + test::shellQuote(in) + " -vf scale=out_color_matrix=" + matrix +
            ":out_range=tv:flags=neighbor+accurate_rnd -pix_fmt yuv420p -f rawvideo -",
        &status);
    EXPECT_EQ(status, 0);
    return out;
  }

  test::TempDir dir;
};

struct Difference {
  int largest = 0;
  std::size_t where = 0;
};

Difference compare(const std::uint8_t* got, const std::string& expected) {
  Difference d;
  for (std::size_t i = 0; i < expected.size(); i++) {
    const int e = std::abs(int(got[i]) - int(std::uint8_t(expected[i])));
    if (e > d.largest) {
      d.largest = e;
      d.where = i;
    }
  }
  return d;
}

TEST_F(YuvConverterGL, givesSwscalesPlanesWithinACodeForEitherMatrix) {
  const kesh::Image image = picture(7);
  kesh::Ref<Texture> source = Texture::createTarget(kWidth, kHeight, Texture::TargetFormat::RGBA8);
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->copyFrom(image, 0, 0));
  kesh::Ptr<tovel::GL::FramebufferCanvas> canvas = tovel::GL::FramebufferCanvas::create(*source);
  ASSERT_TRUE(canvas);
  struct Row {
    YuvConverter::Matrix matrix;
    const char* name;
  };
  for (const Row& row : {Row{YuvConverter::Matrix::BT709, "bt709"}, Row{YuvConverter::Matrix::BT601, "bt601"}}) {
    SCOPED_TRACE(row.name);
    kesh::Ptr<YuvConverter> converter = YuvConverter::create(*canvas, row.matrix);
    ASSERT_TRUE(converter);
    ASSERT_EQ(converter->getPictureSize(), std::size_t(kWidth) * kHeight * 3 / 2);
    converter->convert();
    const std::uint8_t* planes = converter->map();
    ASSERT_TRUE(planes);
    const std::string expected = reference(image, row.name);
    ASSERT_EQ(expected.size(), converter->getPictureSize());
    const Difference d = compare(planes, expected);
    EXPECT_LE(d.largest, 1) << "byte " << d.where << " of " << expected.size() << ": "
                            << int(planes[d.where]) << " against " << int(std::uint8_t(expected[d.where]));
    // The other matrix is far off on saturated colours: the test tells them apart.
    const Difference other = compare(planes, reference(image, row.matrix == YuvConverter::Matrix::BT709 ? "bt601" : "bt709"));
    EXPECT_GT(other.largest, 10);
    EXPECT_TRUE(converter->unmap());

    std::vector<std::uint8_t> cpu(expected.size());
    tovel::video::convertToYuv420(image.getPixels(), kWidth * 4, kWidth, kHeight, row.matrix, cpu.data());
    const Difference onCpu = compare(cpu.data(), expected);
    EXPECT_LE(onCpu.largest, 1) << "on the CPU, byte " << onCpu.where;
  }
}

// Pictures of every kind a show draws, each a rows-high band of a
// picture 256 wide: every byte value in each channel, smooth gradients,
// noise, one-pixel edges between extremes (2 x 2 blocks of mixed
// colours), and saturated colours on black.
kesh::Image varied(unsigned height) {
  constexpr unsigned kW = 256;
  kesh::Image image(kesh::RGBA8888, kW, height);
  std::mt19937 random(11);
  std::uint8_t* p = image.getPixels();
  for (unsigned y = 0; y < height; y++) {
    for (unsigned x = 0; x < kW; x++) {
      std::uint8_t* q = p + (std::size_t(y) * kW + x) * 4;
      const unsigned band = y / 6;
      const std::uint8_t u = std::uint8_t(x), v = std::uint8_t(y * 255 / (height - 1));
      std::uint8_t c[3];
      switch (band % 5) {
        case 0:  // every value, channels out of step
          c[0] = u, c[1] = std::uint8_t(255 - x), c[2] = std::uint8_t(x * 7 + y);
          break;
        case 1:  // gradients across and down
          c[0] = u, c[1] = v, c[2] = std::uint8_t((x + y * 3) / 2);
          break;
        case 2:  // noise
          c[0] = std::uint8_t(random()), c[1] = std::uint8_t(random()), c[2] = std::uint8_t(random());
          break;
        case 3: {  // a checkerboard of black and one saturated colour
          const bool on = (x + y) % 2 == 0;
          const std::uint8_t hue[3] = {std::uint8_t(x & 1 ? 255 : 0), std::uint8_t(y & 2 ? 255 : 0),
                                       std::uint8_t(x & 4 ? 255 : 0)};
          for (int i = 0; i < 3; i++)
            c[i] = on ? hue[i] : 0;
          break;
        }
        default:  // hard vertical edges: white, black, primaries
          c[0] = x % 3 == 0 ? 255 : 0, c[1] = x % 5 < 2 ? 255 : 0, c[2] = x % 7 < 3 ? 255 : 0;
      }
      std::memcpy(q, c, 3);
      q[3] = std::uint8_t(random());  // alpha, which neither side reads
    }
  }
  return image;
}

TEST_F(YuvConverterGL, givesTheCpuConversionsBytesExactly) {
  // 62 rows: an odd number of chroma rows, so that the Cr plane starts
  // mid-row of the planes' target.
  constexpr unsigned kH = 62;
  const kesh::Image image = varied(kH);
  kesh::Ref<Texture> source = Texture::createTarget(image.getWidth(), kH, Texture::TargetFormat::RGBA8);
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->copyFrom(image, 0, 0));
  kesh::Ptr<tovel::GL::FramebufferCanvas> canvas = tovel::GL::FramebufferCanvas::create(*source);
  ASSERT_TRUE(canvas);
  for (const YuvConverter::Matrix matrix : {YuvConverter::Matrix::BT709, YuvConverter::Matrix::BT601}) {
    SCOPED_TRACE(matrix == YuvConverter::Matrix::BT709 ? "bt709" : "bt601");
    kesh::Ptr<YuvConverter> converter = YuvConverter::create(*canvas, matrix);
    ASSERT_TRUE(converter);
    converter->convert();
    const std::uint8_t* planes = converter->map();
    ASSERT_TRUE(planes);
    std::vector<std::uint8_t> cpu(converter->getPictureSize());
    tovel::video::convertToYuv420(image.getPixels(), std::ptrdiff_t(image.getWidth()) * 4, image.getWidth(), kH,
                                  matrix, cpu.data());
    std::size_t differ = 0, first = cpu.size();
    for (std::size_t i = 0; i < cpu.size(); i++) {
      if (planes[i] != cpu[i] && differ++ == 0)
        first = i;
    }
    EXPECT_EQ(differ, 0u) << "first at byte " << first << " of " << cpu.size() << ": "
                          << (first < cpu.size() ? int(planes[first]) : 0) << " against "
                          << (first < cpu.size() ? int(cpu[first]) : 0);
    EXPECT_TRUE(converter->unmap());
  }
}

class YuvConverterRing : public YuvConverterGL,
                         public ::testing::WithParamInterface<YuvConverter::ReadBack> {};

TEST_P(YuvConverterRing, givesPicturesBackInTheOrderTheyWereConverted) {
  kesh::Ref<Texture> source = Texture::createTarget(kWidth, kHeight, Texture::TargetFormat::RGBA8);
  ASSERT_TRUE(source);
  kesh::Ptr<tovel::GL::FramebufferCanvas> canvas = tovel::GL::FramebufferCanvas::create(*source);
  ASSERT_TRUE(canvas);
  kesh::Ptr<YuvConverter> converter = YuvConverter::create(*canvas, YuvConverter::Matrix::BT709, GetParam());
  ASSERT_TRUE(converter);
  // Five pictures through a ring of three: each is converted before the
  // one two ahead of it is taken.
  std::vector<std::string> expected;
  std::size_t taken = 0;
  for (unsigned k = 0; k < 5; k++) {
    const kesh::Image image = picture(100 + k);
    ASSERT_TRUE(source->copyFrom(image, 0, 0));
    expected.push_back(reference(image, "bt709"));
    converter->convert();
    while (converter->getPending() >= YuvConverter::kBuffers || (k == 4 && converter->getPending() > 0)) {
      SCOPED_TRACE("picture " + std::to_string(taken));
      const std::uint8_t* planes = converter->map();
      ASSERT_TRUE(planes);
      EXPECT_LE(compare(planes, expected[taken]).largest, 1);
      EXPECT_TRUE(converter->unmap());
      taken++;
    }
  }
  EXPECT_EQ(taken, 5u);
  EXPECT_THROW(converter->map(), kesh::Exception);
  for (std::size_t k = 0; k < YuvConverter::kBuffers; k++)
    converter->convert();
  EXPECT_THROW(converter->convert(), kesh::Exception);
}

INSTANTIATE_TEST_SUITE_P(, YuvConverterRing,
                         ::testing::Values(YuvConverter::ReadBack::PIXEL_BUFFERS, YuvConverter::ReadBack::MEMORY),
                         [](const auto& info) {
                           return info.param == YuvConverter::ReadBack::MEMORY ? "memory" : "pixelBuffers";
                         });

TEST_F(YuvConverterGL, leavesWhatItCannotLayOutToTheCpu) {
  struct Size {
    unsigned width, height;
  };
  for (const Size size : {Size{66, 38}, Size{64, 37}}) {
    kesh::Ptr<tovel::GL::FramebufferCanvas> canvas = tovel::GL::FramebufferCanvas::create(size.width, size.height);
    ASSERT_TRUE(canvas);
    EXPECT_FALSE(YuvConverter::create(*canvas, YuvConverter::Matrix::BT709)) << size.width << "x" << size.height;
  }
}

}  // namespace
