/*
 * Pins down the exact bytes that Image and CheckerImageGenerator produce. The typical test fills a
 * tiny image through setBytes, runs one operation such as convert, resize or crop, and compares
 * the buffer with hand-computed values. Those values share one encoding rule: a channel is scaled
 * to 0..255 and truncated, and grey is first summed from weighted red, green and blue, so an
 * operation that re-encodes grey may land one below the exact result. Bad arguments are reported
 * in different ways, by exception, by false or by null, and the tests fix which operation uses
 * which.
 */
#include "CurrentNames.h"
#include <kesh/Image.h>
#include <kesh/ImageGenerator.h>

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace kesh;

namespace {

// Returns a copy, so the result stays valid when a later convert, resize or crop changes the
// image's own buffer.
std::vector<std::uint8_t> bytes(const Image& image) {
  return std::vector<std::uint8_t>(image.getPixels(), image.getPixels() + image.getPixelDataSize());
}

// The size check guards the memcpy against overrunning the pixel buffer. ASSERT_EQ returns only
// from this helper, so after a mismatch the calling test goes on with its old pixels.
void setBytes(Image& image, const std::vector<std::uint8_t>& values) {
  ASSERT_EQ(values.size(), image.getPixelDataSize());
  std::memcpy(image.getPixels(), values.data(), values.size());
}

// Meant for the 32F formats, with four bytes to a float. Copying with memcpy avoids reading the
// byte buffer through a float pointer, which the language does not allow in general.
std::vector<float> floats(const Image& image) {
  std::vector<float> values(image.getPixelDataSize() / 4);
  std::memcpy(values.data(), image.getPixels(), values.size() * 4);
  return values;
}

}  // namespace

TEST(Image, constructionZeroesPixelsAndRefusesBadArguments) {
  Image image(RGB888, 3, 2);
  EXPECT_EQ(image.getWidth(), 3u);
  EXPECT_EQ(image.getHeight(), 2u);
  EXPECT_EQ(image.getFormat(), RGB888);
  EXPECT_EQ(image.getDimensionCount(), 2u);
  // 3 × 2 pixels of 3 bytes each make 18 bytes.
  EXPECT_EQ(bytes(image), std::vector<std::uint8_t>(18, 0));
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // that the generated name begins with "auto:".
  EXPECT_EQ(image.getName().rfind("auto:", 0), 0u);

  struct Bad { ImageFormat format; std::uint32_t w, h; const char* message; };
  const Bad bad[] = {
      {INVALID_IMAGE_FORMAT, 1, 1, "Invalid image format"},
      {ImageFormat(13), 1, 1, "Invalid image format"},
      {RGB888, 0, 4, "Invalid image size"},
      {RGB888, 4, 0, "Invalid image size"},
      // 65536 × 65536 × 16 bytes does not fit a 32-bit buffer size.
      {RGBA32F, 65536, 65536, "Invalid image size"},
  };
  for (const Bad& b : bad) {
    try {
      Image broken(b.format, b.w, b.h);
      // Reached only when the constructor throws nothing. It is a non-fatal failure, so the
      // remaining rows still run.
      ADD_FAILURE() << "no exception for " << b.message;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), b.message);
    }
  }
}

TEST(Image, singleColumnIsStoredAsOneDimensional) {
  // One pixel per row means that a 1 × 64 column has the same byte order as a 64 × 1 line, so the
  // extents can be swapped without moving any pixel.
  Image column(GREY8, 1, 64);
  EXPECT_EQ(column.getWidth(), 64u);
  EXPECT_EQ(column.getHeight(), 1u);
  EXPECT_EQ(column.getDimensionCount(), 1u);
  Image single(GREY8, 1, 1);
  EXPECT_EQ(single.getDimensionCount(), 1u);
}

TEST(Image, copyHasSamePixelsAndOwnNameAndCount) {
  // Image::find at the end needs a current name registry. Declared first, this object is destroyed
  // after the images that are listed in it.
  const test::CurrentNames names;
  Ref<Image> original(new Image(RGBA8888, 2, 2, "copied-original"));
  setBytes(*original, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  Image copy(*original);
  EXPECT_EQ(bytes(copy), bytes(*original));
  EXPECT_NE(copy.getName(), original->getName());
  // The original is already held by a Ref, so a count taken over from it would show up here.
  EXPECT_EQ(copy.getReferenceCount(), 0);
  // Writing to one image and reading the other proves that the two do not share a pixel buffer.
  copy.getPixels()[0] = 99;
  EXPECT_EQ(original->getPixels()[0], 1);
  EXPECT_EQ(Image::find("copied-original"), original.get());
}

TEST(Image, decodesEveryFormat) {
  struct Case { ImageFormat format; std::vector<std::uint8_t> pixel; ColorRGBA color; };
  // Lays floats out as raw bytes, so the float formats fit the same table as the byte formats.
  auto f = [](std::vector<float> v) {
    std::vector<std::uint8_t> b(v.size() * 4);
    std::memcpy(b.data(), v.data(), b.size());
    return b;
  };
  // The byte values are chosen for 51 / 255 = 0.2 and 102 / 255 = 0.4. Alpha-only formats decode
  // to black, grey is repeated in red, green and blue, and a format without alpha yields alpha 1.
  // The padding values 7 and 9 of the X formats must not show up in the colour.
  const Case cases[] = {
      {ALPHA8, {51}, {0, 0, 0, 0.2f}},
      {GREY8, {51}, {0.2f, 0.2f, 0.2f, 1}},
      {GREYALPHA88, {51, 102}, {0.2f, 0.2f, 0.2f, 0.4f}},
      {RGB888, {51, 102, 255}, {0.2f, 0.4f, 1, 1}},
      {RGBX8888, {51, 102, 255, 7}, {0.2f, 0.4f, 1, 1}},
      {RGBA8888, {51, 102, 255, 0}, {0.2f, 0.4f, 1, 0}},
      {ALPHA32F, f({0.5f}), {0, 0, 0, 0.5f}},
      {GREY32F, f({0.5f}), {0.5f, 0.5f, 0.5f, 1}},
      {GREYALPHA32F, f({0.5f, 0.25f}), {0.5f, 0.5f, 0.5f, 0.25f}},
      {RGB32F, f({0.1f, 0.2f, 0.3f}), {0.1f, 0.2f, 0.3f, 1}},
      {RGBX32F, f({0.1f, 0.2f, 0.3f, 9.f}), {0.1f, 0.2f, 0.3f, 1}},
      {RGBA32F, f({0.1f, 0.2f, 0.3f, 0.4f}), {0.1f, 0.2f, 0.3f, 0.4f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.format));
    // decodePixel gets only a pointer, so a row with too few bytes would be read past its end. The
    // assertion stops the test before that.
    ASSERT_EQ(c.pixel.size(), getImageFormatSize(c.format));
    ColorRGBA got = decodePixel(c.pixel.data(), c.format);
    EXPECT_FLOAT_EQ(got.r, c.color.r);
    EXPECT_FLOAT_EQ(got.g, c.color.g);
    EXPECT_FLOAT_EQ(got.b, c.color.b);
    EXPECT_FLOAT_EQ(got.a, c.color.a);
  }
}

TEST(Image, encodingTruncatesAndWrapsWithoutClamping) {
  std::uint8_t p[4] = {0, 0, 0, 0};
  // With scaling by 255 and only the low eight bits kept, 1.5 ends up as 126 and -0.1 as 231,
  // where clamping would give 255 and 0.
  encodePixel(p, RGBA8888, ColorRGBA(0.5f, 1.5f, -0.1f, 1.f));
  EXPECT_EQ(p[0], 127);              // 127.5 truncated
  EXPECT_EQ(p[1], 382 & 0xFF);       // 382.5 truncated, low eight bits
  EXPECT_EQ(p[2], std::uint8_t(-25));  // -25.5 truncated toward zero
  EXPECT_EQ(p[3], 255);
  // RGBX leaves the padding byte alone.
  std::uint8_t x[4] = {0, 0, 0, 42};
  // The alpha of 0 differs from the 42 already in place, so a write to the padding byte would be
  // noticed.
  encodePixel(x, RGBX8888, ColorRGBA(1, 1, 1, 0));
  EXPECT_EQ(x[3], 42);
  // Values no integer holds do not reach an undefined conversion.
  encodePixel(p, GREY8, ColorRGBA(1e30f, 0, 0, 1));
  // p[0] still held 127 from the first encoding, so the 0 is really written and not left over.
  EXPECT_EQ(p[0], 0);
}

TEST(Image, convertRelabelsSingleChannelAndReencodesTheRest) {
  Image alpha(ALPHA8, 3, 1);
  setBytes(alpha, {10, 128, 250});
  // The bytes are kept and only the format changes. Going through decodePixel would lose them,
  // since ALPHA8 decodes to black.
  ASSERT_TRUE(alpha.convert(GREY8));
  EXPECT_EQ(alpha.getFormat(), GREY8);
  EXPECT_EQ(bytes(alpha), (std::vector<std::uint8_t>{10, 128, 250}));

  Image red(RGB888, 1, 1);
  setBytes(red, {255, 0, 0});
  // Pure red keeps only its own weight: 76 out of 255 corresponds to a weight of about 0.3 after
  // truncation.
  ASSERT_TRUE(red.convert(GREY8));
  EXPECT_EQ(bytes(red), std::vector<std::uint8_t>{76});

  // The three weights sum to a little less than 1 in single precision.
  Image white(GREY8, 1, 1);
  setBytes(white, {255});
  // The detour through RGB888 is needed because converting GREY8 straight to GREY8 changes
  // nothing. On the way back the weighted sum falls just below 255 and is truncated to 254.
  ASSERT_TRUE(white.convert(RGB888));
  ASSERT_TRUE(white.convert(GREY8));
  EXPECT_EQ(bytes(white), std::vector<std::uint8_t>{254});

  Image greyAlpha(GREYALPHA88, 1, 1);
  setBytes(greyAlpha, {200, 100});
  ASSERT_TRUE(greyAlpha.convert(RGBA8888));
  EXPECT_EQ(bytes(greyAlpha), (std::vector<std::uint8_t>{200, 200, 200, 100}));

  Image toFloat(RGBA8888, 1, 1);
  setBytes(toFloat, {255, 0, 51, 102});
  ASSERT_TRUE(toFloat.convert(RGBA32F));
  // One pixel grows from 4 bytes to 4 floats, so convert has to replace the buffer and its size
  // along with the format.
  EXPECT_EQ(toFloat.getPixelDataSize(), 16u);
  std::vector<float> f = floats(toFloat);
  EXPECT_FLOAT_EQ(f[0], 1.f);
  EXPECT_FLOAT_EQ(f[2], 0.2f);
  EXPECT_FLOAT_EQ(f[3], 0.4f);

  Image same(RGB888, 2, 2);
  EXPECT_TRUE(same.convert(RGB888));
  // An unusable target format is answered with false, not with an exception, and the image keeps
  // its format.
  EXPECT_FALSE(same.convert(INVALID_IMAGE_FORMAT));
  EXPECT_FALSE(same.convert(ImageFormat(99)));
  EXPECT_EQ(same.getFormat(), RGB888);
}

TEST(Image, resizeInterpolatesBetweenCornerPixels) {
  Image line(RGB888, 2, 1);
  setBytes(line, {0, 0, 0, 255, 255, 255});
  // The three target pixels sample the source at 0, 0.5 and 1. The middle one is 127.5, truncated
  // to 127.
  ASSERT_TRUE(line.resize(3, 1));
  EXPECT_EQ(bytes(line), (std::vector<std::uint8_t>{0, 0, 0, 127, 127, 127, 255, 255, 255}));

  // 2 × 2 grey to 3 × 3: corners stay, edges are the means of their two
  // corners, the centre the mean of all four, each truncated after the
  // luminance weights (120 lands just below).
  Image square(GREY8, 2, 2);
  // The left edge is (0 + 200) / 2 = 100, the right edge (100 + 40) / 2 = 70 and the centre 340 /
  // 4 = 85. The bottom edge is (200 + 40) / 2 = 120, which is the value stored as 119.
  setBytes(square, {0, 100, 200, 40});
  ASSERT_TRUE(square.resize(3, 3));
  EXPECT_EQ(square.getWidth(), 3u);
  EXPECT_EQ(square.getHeight(), 3u);
  EXPECT_EQ(bytes(square), (std::vector<std::uint8_t>{0, 50, 100, 100, 85, 70, 200, 119, 40}));

  // Grey re-encodes through the luminance weights, which turn white to 254.
  Image white(GREY8, 2, 1);
  setBytes(white, {255, 255});
  ASSERT_TRUE(white.resize(3, 1));
  EXPECT_EQ(bytes(white), (std::vector<std::uint8_t>{254, 254, 254}));

  Image same(GREY8, 2, 2);
  setBytes(same, {1, 2, 3, 4});
  EXPECT_TRUE(same.resize(2, 2));
  EXPECT_EQ(bytes(same), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST(Image, resizeToOnePixelTakesTheFirstSourcePixel) {
  Image image(RGB888, 3, 2);
  // Only the first and the last pixel are coloured, so averaging or taking the far corner would
  // give a different result. Spacing samples from corner to corner would divide by the target
  // extent minus one, here 0, so an extent of one pixel needs this rule of its own.
  setBytes(image, {10, 20, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200, 200, 200});
  ASSERT_TRUE(image.resize(1, 1));
  EXPECT_EQ(bytes(image), (std::vector<std::uint8_t>{10, 20, 30}));

  // Width 1: each row's first pixel; the result is a one-dimensional image.
  Image rows(RGB888, 2, 3);
  // The 9s mark the second pixel of each row, which must not contribute.
  setBytes(rows, {1, 1, 1, 9, 9, 9, 2, 2, 2, 9, 9, 9, 3, 3, 3, 9, 9, 9});
  ASSERT_TRUE(rows.resize(1, 3));
  EXPECT_EQ(rows.getWidth(), 3u);
  EXPECT_EQ(rows.getHeight(), 1u);
  EXPECT_EQ(bytes(rows), (std::vector<std::uint8_t>{1, 1, 1, 2, 2, 2, 3, 3, 3}));
}

TEST(Image, resizingOneDimensionalImageTallerFillsEveryRow) {
  Image line(RGB888, 2, 1);
  setBytes(line, {0, 0, 0, 255, 255, 255});
  // A source of one row has no second row to blend with, so both target rows repeat the same
  // interpolated line.
  ASSERT_TRUE(line.resize(3, 2));
  const std::vector<std::uint8_t> row = {0, 0, 0, 127, 127, 127, 255, 255, 255};
  std::vector<std::uint8_t> expected = row;
  expected.insert(expected.end(), row.begin(), row.end());
  EXPECT_EQ(bytes(line), expected);
}

TEST(Image, resizeRefusesZeroExtent) {
  Image image(RGB888, 2, 2);
  for (auto [w, h] : {std::pair{0u, 2u}, std::pair{2u, 0u}}) {
    try {
      // Resize throws for a zero extent, unlike convert, which returns false for a bad format.
      // Each extent is tried as zero on its own.
      image.resize(w, h);
      ADD_FAILURE();
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Invalid image target size");
    }
  }
}

TEST(Image, flipVerticallyReversesRows) {
  Image image(GREYALPHA88, 2, 3);
  setBytes(image, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6});
  // Whole rows change places while the pixels within a row keep their order. With an odd number of
  // rows the middle one stays where it is.
  image.flipVertically();
  EXPECT_EQ(bytes(image), (std::vector<std::uint8_t>{5, 5, 6, 6, 3, 3, 4, 4, 1, 1, 2, 2}));
  Image line(GREY8, 3, 1);
  setBytes(line, {1, 2, 3});
  line.flipVertically();
  EXPECT_EQ(bytes(line), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(Image, cropAndGetAreaCutToTheBounds) {
  Image image(GREY8, 10, 10);
  // Each pixel stores row × 10 + column, so an expected value names its place: 43 is row 4, column
  // 3.
  for (std::uint32_t i = 0; i < 100; i++)
    image.getPixels()[i] = std::uint8_t(i);

  Ref<Image> area(image.getArea({3, 4, 2, 3}));
  ASSERT_TRUE(area);
  EXPECT_EQ(area->getFormat(), GREY8);
  EXPECT_EQ(bytes(*area), (std::vector<std::uint8_t>{43, 44, 53, 54, 63, 64}));

  // The area asks for 10 rows from row 7, but only rows 7 to 9 exist, so it is cut to 3 pixels.
  // Being one pixel wide, it is then stored as a 3 × 1 line.
  Ref<Image> column(image.getArea({2, 7, 1, 10}));
  ASSERT_TRUE(column);
  EXPECT_EQ(column->getWidth(), 3u);
  EXPECT_EQ(column->getHeight(), 1u);
  EXPECT_EQ(bytes(*column), (std::vector<std::uint8_t>{72, 82, 92}));

  // Columns and rows run from 0 to 9, so an area starting at 10 has nothing left after cutting. An
  // empty area is answered with null.
  EXPECT_EQ(image.getArea({10, 0, 1, 1}), nullptr);
  EXPECT_EQ(image.getArea({0, 10, 1, 1}), nullptr);
  EXPECT_EQ(image.getArea({0, 0, 0, 1}), nullptr);

  {
    test::LogCapture log;
    // Crop refuses the same kinds of area as getArea, but with false and a log line, and leaves
    // the image as it was.
    EXPECT_FALSE(image.crop({10, 2, 1, 1}));
    EXPECT_FALSE(image.crop({0, 0, 5, 0}));
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Invalid image area dimensions",
                                                      "Invalid image area dimensions"}));
  }
  EXPECT_EQ(image.getWidth(), 10u);

  // From column and row 8 only two of the five requested pixels remain in each direction.
  ASSERT_TRUE(image.crop({8, 8, 5, 5}));
  EXPECT_EQ(image.getWidth(), 2u);
  EXPECT_EQ(image.getHeight(), 2u);
  EXPECT_EQ(bytes(image), (std::vector<std::uint8_t>{88, 89, 98, 99}));
}

TEST(CheckerImageGenerator, checksAlternateFromTheDefaultColorAtTheOrigin) {
  CheckerImageGenerator checker;
  // With checks of 2 pixels the 4 × 4 image holds four blocks, and a block has the check colour
  // when its column and row numbers add up to an odd number.
  checker.checkSize = 2;
  Ref<Image> image(checker.generate(GREY8, 4, 4));
  ASSERT_TRUE(image);
  // Default black, check white (254 through the luminance weights).
  const std::vector<std::uint8_t> expected = {
      0,   0,   254, 254,  //
      0,   0,   254, 254,  //
      254, 254, 0,   0,    //
      254, 254, 0,   0,
  };
  EXPECT_EQ(bytes(*image), expected);

  CheckerImageGenerator magenta;
  magenta.defaultColor = ColorRGBA(1, 0, 1, 1);
  magenta.checkColor = ColorRGBA(0, 1, 0, 1);
  Ref<Image> rgbx(magenta.generate(RGBX8888, 2, 2));
  ASSERT_TRUE(rgbx);
  std::vector<std::uint8_t> got = bytes(*rgbx);
  // The check size is left at its default, and the alternation from pixel to pixel shows that this
  // default is 1. Only three bytes per pixel are compared, because encoding leaves the RGBX
  // padding byte alone.
  const std::uint8_t want[4][3] = {{255, 0, 255}, {0, 255, 0}, {0, 255, 0}, {255, 0, 255}};
  for (int p = 0; p < 4; p++)
    for (int c = 0; c < 3; c++)
      EXPECT_EQ(got[p * 4 + c], want[p][c]) << p << " " << c;

  CheckerImageGenerator broken;
  // A check size of 0 cannot divide the image into blocks, so generate must refuse it before any
  // pixel is computed.
  broken.checkSize = 0;
  test::LogCapture log;
  EXPECT_EQ(broken.generate(GREY8, 2, 2), nullptr);
  EXPECT_TRUE(log.contains("Invalid check size"));
}
