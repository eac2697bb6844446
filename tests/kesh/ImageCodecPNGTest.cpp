/*
 * Checks PNG reading and writing by comparing decoded pixels with bytes computed independently of
 * the codec. Parameterised tests turn each table row into a PNG in memory with libpng, computing
 * the expected 8-bit pixels alongside, then read it three ways: against those pixels, against
 * libpng's own decoding, and at full depth. Further tests assemble small files chunk by chunk, so
 * that a header or checksum can be wrong in one chosen place, and compare the first logged
 * message. The writing tests go the other way, from an image through a stream and back. Nearly all
 * of them share one codec instance; the last test instead goes through a registry, a search path
 * and real files.
 */
#include <kesh/ImageCodecPNG.h>

#include "CurrentRegistry.h"
#include "LogCapture.h"
#include "TempDir.h"

#include <kesh/MemoryStream.h>

#include <gtest/gtest.h>
// The test writes its own fixtures with libpng, in every colour type and
// bit depth the library can write, so that the reader is checked against
// files it did not produce itself.
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kesh;

namespace {

// Used directly: reading and writing streams needs no registry.
ImageCodecPNG& codec() {
  // Built on the first call and then shared by the tests of the process, so a result that depended
  // on state left by an earlier read would show up here.
  static ImageCodecPNG instance;
  return instance;
}

// Copies the whole pixel block, so two images can be compared with one vector comparison and the
// copy stays valid after the image is converted or released.
std::vector<std::uint8_t> bytes(const Image& image) {
  return std::vector<std::uint8_t>(image.getPixels(), image.getPixels() + image.getPixelDataSize());
}

// A PNG to write: colour type, bit depth, interlacing, and a transparency
// chunk (palette alphas, or one transparent grey or RGB value).
struct Fixture {
  const char* name;
  int colorType;
  int bitDepth;
  bool interlaced;
  bool transparency;
  ImageFormat format;  // what reading must give
};

// The odd width makes rows end inside a byte at low depths: 13 one-bit samples take two bytes with
// three bits of padding, which the reader must not turn into pixels.
constexpr std::uint32_t W = 13, H = 7;

// Sample c of pixel (x, y) at the file's bit depth.
unsigned sample(std::uint32_t x, std::uint32_t y, unsigned c, int depth) {
  // The multipliers make neighbouring pixels, rows and channels differ, and the mask keeps the low
  // bits that fit the depth. At 8 bits pixel (1, 0) gives 7919 & 255 = 239, then 14 and 45 for the
  // next two channels.
  unsigned v = x * 7919u + y * 104729u + c * 31u;
  return v & ((1u << depth) - 1u);
}

// The 8-bit value of a sample: the nearest to v × 255 / max (exact for
// depths below 8, where libpng replicates the bits; rounded, never cut,
// from 16 bits).
unsigned widen(unsigned v, int depth) {
  // Adding max before dividing by 2 × max rounds to nearest in integers. At 16 bits 7919 becomes
  // 31, where dropping the low byte would give 30; at 2 bits 1 becomes 85. The largest product, 2
  // × 65535 × 255, still fits 32 bits.
  const unsigned max = (1u << depth) - 1u;
  return (2u * v * 255u + max) / (2u * max);
}

// Each channel has its own step and offset, so swapped channels or a wrong index change the
// colour: entry 1 is (3, 6, 9). The casts wrap above 255, so entry 100 has red 300 - 256 = 44.
png_color paletteEntry(unsigned i) {
  return png_color{png_byte(i * 3), png_byte(i * 5 + 1), png_byte(i * 7 + 2)};
}

// The io pointer is the string given to png_set_write_fn, which must therefore outlive the write
// struct. libpng calls this many times with small pieces, and appending keeps them in order.
void appendOutput(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}
// An explicit empty function, because a null flush callback makes libpng install its stdio flush,
// which would treat the string as a FILE.
void noFlush(png_structp) {}
// libpng requires that an error handler does not return to it, so the throw leaves the libpng call
// and carries its message out to the test.
void failHard(png_structp, png_const_charp message) {
  throw std::runtime_error(message);
}

// Writes the fixture and fills the bytes that reading must give.
std::string writeFixture(const Fixture& f, std::vector<std::uint8_t>& expected) {
  const bool palette = f.colorType == PNG_COLOR_TYPE_PALETTE;
  const unsigned channels = palette ? 1
                            : f.colorType == PNG_COLOR_TYPE_GRAY       ? 1
                            : f.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                            : f.colorType == PNG_COLOR_TYPE_RGB        ? 3
                                                                       : 4;
  // A palette has exactly as many entries as the depth can index, 2, 4, 16 or 256. Four alphas are
  // written for a transparent palette and libpng rejects more alphas than entries, so such a
  // fixture needs a depth of at least 2.
  const unsigned entries = palette ? std::min(256u, 1u << f.bitDepth) : 0;
  // Transparent values: palette entry i gets alpha 255 - 16 i for the
  // first four entries; grey and RGB mark the sample values of pixel (1, 0).
  png_byte alphas[4];
  for (unsigned i = 0; i < 4; i++)
    alphas[i] = png_byte(255 - 16 * i);
  // Grey and RGB fields are both filled at the file's depth; libpng uses the ones that match the
  // colour type.
  png_color_16 transparent{};
  transparent.gray = png_uint_16(sample(1, 0, 0, f.bitDepth));
  transparent.red = png_uint_16(sample(1, 0, 0, f.bitDepth));
  transparent.green = png_uint_16(sample(1, 0, 1, f.bitDepth));
  transparent.blue = png_uint_16(sample(1, 0, 2, f.bitDepth));

  // Packed rows, most significant bits first, 16-bit samples big-endian.
  const std::size_t rowBytes = (std::size_t(W) * channels * f.bitDepth + 7) / 8;
  // The zero fill matters, because samples narrower than a byte are OR-ed into place and the
  // padding bits are never set.
  std::vector<std::vector<png_byte>> rows(H, std::vector<png_byte>(rowBytes, 0));
  expected.clear();
  for (std::uint32_t y = 0; y < H; y++) {
    for (std::uint32_t x = 0; x < W; x++) {
      std::vector<unsigned> values;
      for (unsigned c = 0; c < channels; c++) {
        unsigned v = sample(x, y, c, f.bitDepth);
        if (palette)
          v %= entries;
        values.push_back(v);
        std::size_t bit = (std::size_t(x) * channels + c) * f.bitDepth;
        if (f.bitDepth == 16) {
          rows[y][bit / 8] = png_byte(v >> 8);
          rows[y][bit / 8 + 1] = png_byte(v);
        } else {
          // Depths up to 8 divide a byte evenly, so a sample never crosses into the next one. At
          // depth 2, pixel 1 starts at bit 2 and is shifted by 8 - 2 - 2 = 4, just below pixel 0.
          rows[y][bit / 8] |= png_byte(v << (8 - f.bitDepth - bit % 8));
        }
      }
      // Palette pixels expect the colour, not the index. Entries past the four in tRNS are opaque
      // by the PNG rules, hence 255 for index 4 and up.
      if (palette) {
        png_color e = paletteEntry(values[0]);
        expected.insert(expected.end(), {e.red, e.green, e.blue});
        if (f.transparency)
          expected.push_back(values[0] < 4 ? alphas[values[0]] : 255);
        continue;
      }
      for (unsigned v : values)
        expected.push_back(png_byte(widen(v, f.bitDepth)));
      if (f.transparency) {
        // Compared at the file's depth, before narrowing. With 16-bit grey, 7919 is transparent
        // and 7920 is opaque although both widen to 31, so a reader that narrows first would clear
        // too many pixels.
        bool clear = f.colorType == PNG_COLOR_TYPE_GRAY
                         ? values[0] == transparent.gray
                         : values[0] == transparent.red && values[1] == transparent.green &&
                               values[2] == transparent.blue;
        expected.push_back(clear ? 0 : 255);
      }
    }
  }

  std::string out;
  // The handler is passed at creation, so that errors in every later call on this struct reach
  // failHard.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failHard, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, appendOutput, noFlush);
  png_set_IHDR(png, info, W, H, f.bitDepth, f.colorType,
               f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> colors;
  for (unsigned i = 0; i < entries; i++)
    colors.push_back(paletteEntry(i));
  if (palette)
    png_set_PLTE(png, info, colors.data(), int(colors.size()));
  if (f.transparency)
    png_set_tRNS(png, info, palette ? alphas : nullptr, palette ? 4 : 0,
                 palette ? nullptr : &transparent);
  png_write_info(png, info);
  if (f.interlaced)
    png_set_interlace_handling(png);
  std::vector<png_bytep> pointers;
  for (auto& row : rows)
    pointers.push_back(row.data());
  // The rows are handed over as they are: libpng takes samples below 8 bits already packed unless
  // packing is requested, and 16-bit samples big-endian. For an interlaced file it picks the
  // pixels of each pass out of these full rows.
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Other tests take rows 7 (greyAlpha8) and 9 (rgb8) by position, so new rows belong after those.
// Names become test names and must be unique and made of letters, digits or underscores. The
// transparency flag suits only types without an alpha channel, as PNG forbids tRNS beside one.
const Fixture kFixtures[] = {
    {"grey1", PNG_COLOR_TYPE_GRAY, 1, false, false, GREY8},
    {"grey2", PNG_COLOR_TYPE_GRAY, 2, false, false, GREY8},
    {"grey4Interlaced", PNG_COLOR_TYPE_GRAY, 4, true, false, GREY8},
    {"grey8", PNG_COLOR_TYPE_GRAY, 8, false, false, GREY8},
    {"grey16", PNG_COLOR_TYPE_GRAY, 16, false, false, GREY8},
    {"grey8Transparent", PNG_COLOR_TYPE_GRAY, 8, false, true, GREYALPHA88},
    {"grey2Transparent", PNG_COLOR_TYPE_GRAY, 2, false, true, GREYALPHA88},
    {"greyAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false, GREYALPHA88},
    {"greyAlpha16Interlaced", PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, false, GREYALPHA88},
    {"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false, RGB888},
    {"rgb8Interlaced", PNG_COLOR_TYPE_RGB, 8, true, false, RGB888},
    {"rgb16", PNG_COLOR_TYPE_RGB, 16, false, false, RGB888},
    {"rgb8Transparent", PNG_COLOR_TYPE_RGB, 8, false, true, RGBA8888},
    {"rgb16Transparent", PNG_COLOR_TYPE_RGB, 16, false, true, RGBA8888},
    {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, RGBA8888},
    {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false, RGBA8888},
    {"rgba16Interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false, RGBA8888},
    {"palette1", PNG_COLOR_TYPE_PALETTE, 1, false, false, RGB888},
    {"palette2", PNG_COLOR_TYPE_PALETTE, 2, false, false, RGB888},
    {"palette4Interlaced", PNG_COLOR_TYPE_PALETTE, 4, true, false, RGB888},
    {"palette8", PNG_COLOR_TYPE_PALETTE, 8, false, false, RGB888},
    {"palette8Transparent", PNG_COLOR_TYPE_PALETTE, 8, false, true, RGBA8888},
    {"palette2TransparentInterlaced", PNG_COLOR_TYPE_PALETTE, 2, true, true, RGBA8888},
};

class ImageCodecPNGReads : public ::testing::TestWithParam<Fixture> {};

TEST_P(ImageCodecPNGReads, everyColorTypeAndDepthAsEightBitTopRowFirst) {
  const Fixture& f = GetParam();
  std::vector<std::uint8_t> expected;
  MemoryStream stream(writeFixture(f, expected), 100);  // short reads too
  // Installed before the read so that it sees everything the codec logs; a good file must produce
  // no entry at all, not even a warning.
  test::LogCapture log;
  Ref<Image> image(codec().read(stream, std::string("fixture-") + f.name));
  ASSERT_TRUE(image) << ::testing::PrintToString(log.texts());
  EXPECT_EQ(image->getName(), std::string("fixture-") + f.name);
  EXPECT_EQ(image->getFormat(), f.format);
  EXPECT_EQ(image->getWidth(), W);
  EXPECT_EQ(image->getHeight(), H);
  EXPECT_EQ(bytes(*image), expected);
  EXPECT_TRUE(log.entries().empty()) << ::testing::PrintToString(log.texts());
}

// libpng's own reading of a file, as the reference: expanded to 8 bits
// per sample with an alpha channel from tRNS, 16-bit samples scaled with
// rounding (or kept, big-endian, when deep), rows top first, packed.
std::vector<std::uint8_t> referenceDecode(const std::string& file, bool deep) {
  struct Source {
    const std::string* file;
    std::size_t at;
  } source{&file, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failHard, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng expects the callback to deliver exactly the length it asks for, so a request beyond the
  // end becomes an error instead of a partial copy. The lambda captures nothing, which lets it
  // convert to a C function pointer; its state travels through the io pointer.
  png_set_read_fn(png, &source, [](png_structp p, png_bytep out, png_size_t length) {
    Source* s = static_cast<Source*>(png_get_io_ptr(p));
    if (s->at + length > s->file->size())
      png_error(p, "short");
    std::memcpy(out, s->file->data() + s->at, length);
    s->at += length;
  });
  // EXPAND turns palettes into RGB, low-depth grey into 8 bits and tRNS into alpha. SCALE_16
  // rounds, unlike STRIP_16, which drops the low byte and would disagree with widen.
  png_read_png(png, info, PNG_TRANSFORM_EXPAND | (deep ? 0 : PNG_TRANSFORM_SCALE_16), nullptr);
  std::vector<std::uint8_t> out;
  png_bytepp rows = png_get_rows(png, info);
  // Asked for after reading, so the size includes the transforms: a 16-bit RGB row is 39 bytes
  // scaled and 78 when deep.
  const png_size_t rowBytes = png_get_rowbytes(png, info);
  for (png_uint_32 y = 0; y < png_get_image_height(png, info); y++)
    out.insert(out.end(), rows[y], rows[y] + rowBytes);
  // This also frees the rows, which belong to the info struct, so they have to be copied out
  // first.
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

// Guards against an error shared by the codec and the test's own arithmetic: the bytes computed by
// writeFixture are ignored and libpng decides.
TEST_P(ImageCodecPNGReads, exactlyAsLibpngReadsIt) {
  std::vector<std::uint8_t> unused;
  const std::string file = writeFixture(GetParam(), unused);
  MemoryStream stream(file);
  Ref<Image> image(codec().read(stream, ""));
  ASSERT_TRUE(image);
  EXPECT_EQ(bytes(*image), referenceDecode(file, false));
}

// Under ImageFullDepth a 16-bit file keeps every sample as a float,
// v / 65535, so values one apart stay one apart; shallower files read as
// they always do.
TEST_P(ImageCodecPNGReads, atFullDepthSixteenBitsStayWhole) {
  const Fixture& f = GetParam();
  std::vector<std::uint8_t> eightBit;
  const std::string file = writeFixture(f, eightBit);
  MemoryStream stream(file);
  test::LogCapture log;
  // Declared outside the block so that the image outlives the guard: the mode governs the read,
  // and the checks run after it has ended.
  Ref<Image> image;
  {
    const kesh::ImageFullDepth fullDepth;
    image = codec().read(stream, "");
  }
  EXPECT_FALSE(kesh::ImageFullDepth::isActive());
  ASSERT_TRUE(image) << ::testing::PrintToString(log.texts());
  if (f.bitDepth != 16) {
    EXPECT_EQ(image->getFormat(), f.format);
    EXPECT_EQ(bytes(*image), eightBit);
    return;
  }
  // The channels stay as in the 8-bit format and only the sample type changes, so a tRNS chunk
  // still adds an alpha channel.
  const ImageFormat deepFormat = f.format == GREY8         ? GREY32F
                                 : f.format == GREYALPHA88 ? GREYALPHA32F
                                 : f.format == RGB888      ? RGB32F
                                                           : RGBA32F;
  ASSERT_EQ(image->getFormat(), deepFormat);
  const std::vector<std::uint8_t> reference = referenceDecode(file, true);
  // Two bytes per sample in the reference against four in a float: 16-bit grey has 91 samples, so
  // 182 bytes against 364. This check also keeps the loop below within the pixel block.
  ASSERT_EQ(reference.size() * 2, image->getPixelDataSize());
  for (std::size_t i = 0; i < reference.size() / 2; i++) {
    float value;
    std::memcpy(&value, image->getPixels() + 4 * i, 4);
    // PNG stores the high byte first; combining the bytes by hand gives the same value on any host
    // byte order.
    const unsigned stored = unsigned(reference[2 * i]) << 8 | reference[2 * i + 1];
    // Compared exactly: the division is done in double and rounded once to float. ASSERT stops at
    // the first bad sample instead of reporting every one.
    ASSERT_EQ(value, float(stored / 65535.0)) << i;
  }
}

// The empty prefix leaves the suite name as it is, and each case is named after its fixture
// instead of a number.
INSTANTIATE_TEST_SUITE_P(, ImageCodecPNGReads, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

// Samples come out in sRGB: files that say they are sRGB (or say
// nothing) read as stored; a linear file (gAMA 1.0) is brightened to sRGB
// gamma, v' = 255 (v / 255)^(1 / 2.2).
TEST(ImageCodecPNG, gammaChunksConvertToSRGB) {
  struct Case {
    const char* name;
    double gamma;  // file gamma; 0 for no gAMA chunk
    bool srgb;
    std::vector<std::uint8_t> expected;
  };
  // Black and white are fixed points of the gamma curve, so only the two middle values reveal a
  // conversion: 255 × (64 / 255)^(1 / 2.2) is 136 and 128 becomes 186.
  const std::vector<std::uint8_t> stored = {0, 64, 128, 255};
  const Case cases[] = {
      {"none", 0, false, stored},
      {"srgbChunk", 0, true, stored},
      {"gammaOfSRGB", 1 / 2.2, false, stored},
      {"linear", 1.0, false, {0, 136, 186, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failHard, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendOutput, noFlush);
    png_set_IHDR(png, info, 4, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (c.gamma > 0)
      png_set_gAMA(png, info, c.gamma);
    if (c.srgb)
      png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    std::vector<png_byte> row(stored.begin(), stored.end());
    png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);

    MemoryStream stream(out);
    Ref<Image> image(codec().read(stream, ""));
    ASSERT_TRUE(image);
    const std::vector<std::uint8_t> got = bytes(*image);
    ASSERT_EQ(got.size(), 4u);
    // One step of tolerance, as gamma correction goes through rounded values and may land on the
    // neighbouring integer.
    for (std::size_t i = 0; i < 4; i++)
      EXPECT_NEAR(got[i], c.expected[i], 1) << i;
  }
}

TEST(ImageCodecPNG, greyAlphaKeepsGreyFirstAndConvertsToRGBA) {
  std::vector<std::uint8_t> expected;
  MemoryStream stream(writeFixture(kFixtures[7], expected));
  Ref<Image> image(codec().read(stream, ""));
  ASSERT_TRUE(image);
  ASSERT_EQ(image->getFormat(), GREYALPHA88);
  // Pixel 1, at bytes 2 and 3, is used because its offset also depends on the pixel size; after
  // conversion it sits at bytes 4 to 7. Grey 239 and alpha 14 must be saved first, since convert
  // changes this same image.
  const std::uint8_t g = image->getPixels()[2], a = image->getPixels()[3];
  ASSERT_TRUE(image->convert(RGBA8888));
  EXPECT_EQ(std::vector<std::uint8_t>(image->getPixels() + 4, image->getPixels() + 8),
            (std::vector<std::uint8_t>{g, g, g, a}));
}

// A valid file with a chunk replaced: the chunk's bytes are given without
// length and CRC, which are computed here.
std::string chunk(const std::string& type, const std::string& data) {
  std::string out;
  // The length counts the data alone, while the CRC covers type and data. With both fields and the
  // type a chunk is 12 bytes longer than its data, so an empty IEND is 12 bytes.
  std::uint32_t length = std::uint32_t(data.size());
  for (int s = 24; s >= 0; s -= 8)
    out += char((length >> s) & 0xFF);
  std::string body = type + data;
  out += body;
  std::uint32_t crc = std::uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
  for (int s = 24; s >= 0; s -= 8)
    out += char((crc >> s) & 0xFF);
  return out;
}

// Most significant byte first, as PNG and the zlib checksum need: 4000 comes out as 00 00 0F A0.
std::string be32(std::uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

const std::string kSignature = "\x89PNG\r\n\x1a\n";

// The defaults describe 8-bit RGB. The three zero bytes select the standard compression and filter
// methods and no interlacing, completing the 13 bytes of IHDR. Values are not checked, so that
// impossible headers can be made with a correct CRC.
std::string header(std::uint32_t w, std::uint32_t h, int depth = 8, int colorType = 2) {
  return chunk("IHDR", be32(w) + be32(h) + char(depth) + char(colorType) + std::string(3, '\0'));
}

// A stored (uncompressed) zlib stream holding the bytes.
std::string zlibStored(const std::string& raw) {
  std::string out = "\x78\x01";
  out += char(1);  // final stored block
  // The length and its complement are little-endian, unlike the Adler checksum at the end. Seven
  // bytes give 07 00 F8 FF.
  std::uint16_t n = std::uint16_t(raw.size());
  out += char(n & 0xFF);
  out += char(n >> 8);
  out += char(~n & 0xFF);
  out += char((~n >> 8) & 0xFF);
  out += raw;
  std::uint32_t adler = std::uint32_t(::adler32(1, reinterpret_cast<const Bytef*>(raw.data()), uInt(raw.size())));
  return out + be32(adler);
}

struct Broken {
  const char* name;
  std::string file;
  // Null marks a file that must read successfully.
  const char* message;  // the first error logged
};

std::vector<Broken> brokenFiles() {
  std::vector<std::uint8_t> unused;
  const std::string good = writeFixture(kFixtures[9], unused);  // rgb8
  std::string badCrc = good;
  // The file ends with the 12-byte IEND chunk, so the byte 13 from the end is the last one of the
  // IDAT checksum. The pixels themselves are intact.
  badCrc[good.size() - 13] ^= 0x55;  // the image data chunk's CRC
  std::string badHeaderCrc = good;
  // The signature takes 8 bytes and the chunk's length and type another 8, so byte 20 is the top
  // byte of the height. The checksum must be reported, not the enormous height.
  badHeaderCrc[20] ^= 1;  // inside IHDR's data
  // 2 × 1 RGB, one filter byte and six sample bytes each row.
  const std::string tinyData = zlibStored(std::string("\0\1\2\3\4\5\6", 7));
  const std::string tiny = kSignature + header(2, 1) + chunk("IDAT", tinyData) + chunk("IEND", "");
  // Most rows break one thing and name the message that must come first. The file claiming 4000 ×
  // 4000 RGB holds 63 bytes for 48 million bytes of pixels, and the 2 × 3 file supplies 7 of the
  // 21 bytes its rows need. Cutting off just IEND still counts as an error although all pixels are
  // there. For plain garbage only the prefix is compared.
  return {
      {"empty", "", "Unable to read PNG file header"},
      {"shortSignature", "\x89PNG", "File is not a valid PNG file"},
      {"wrongSignature", "GIF89a\0\0" + good.substr(8), "File is not a valid PNG file"},
      {"signatureOnly", kSignature, "libpng error: Unexpected end of PNG data"},
      {"truncatedInHeader", good.substr(0, 20), "libpng error: Unexpected end of PNG data"},
      {"truncatedInData", good.substr(0, good.size() / 2), "libpng error: Unexpected end of PNG data"},
      {"missingEnd", good.substr(0, good.size() - 12), "libpng error: Unexpected end of PNG data"},
      {"badDataCrc", badCrc, "libpng error: IDAT: CRC error"},
      {"badHeaderCrc", badHeaderCrc, "libpng error: IHDR: CRC error"},
      {"zeroWidth", kSignature + header(0, 1) + chunk("IEND", ""), "libpng error: Invalid IHDR data"},
      {"badDepth", kSignature + header(2, 1, 3) + chunk("IEND", ""), "libpng error: Invalid IHDR data"},
      {"hugeSide", kSignature + header(40000, 1) + chunk("IDAT", tinyData),
       "Image dimensions in PNG file are too large"},
      {"hugeArea", kSignature + header(20000, 20000) + chunk("IDAT", tinyData),
       "Image dimensions in PNG file are too large"},
      {"claimsMoreThanItHolds", kSignature + header(4000, 4000) + chunk("IDAT", tinyData),
       "PNG file is too short for its image dimensions"},
      {"tooLittleData", kSignature + header(2, 3) + chunk("IDAT", tinyData) + chunk("IEND", ""),
       "libpng error: Not enough image data"},
      {"garbageAfterSignature", kSignature + std::string(200, '\xAB'), "libpng error: "},
      // Sanity check of the hand-made fixtures: the tiny file itself reads.
      {"tinyIsValid", tiny, nullptr},
  };
}

TEST(ImageCodecPNG, brokenFilesLogAndGiveNull) {
  for (const Broken& b : brokenFiles()) {
    SCOPED_TRACE(b.name);
    MemoryStream stream(b.file);
    test::LogCapture log;
    Ref<Image> image(codec().read(stream, "broken"));
    if (!b.message) {
      ASSERT_TRUE(image) << ::testing::PrintToString(log.texts());
      EXPECT_EQ(bytes(*image), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
      continue;
    }
    EXPECT_FALSE(image);
    // A failed read must not leave a half-built image behind under its name.
    EXPECT_FALSE(Image::find("broken"));
    // Stays empty if no error was logged, which then fails the comparison below.
    std::string first;
    for (auto& e : log.entries())
      if (e.level == Log::ERROR) {
        first = e.text;
        break;
      }
    // True only if the text starts with the message, so details libpng appends do not matter.
    EXPECT_EQ(first.rfind(b.message, 0), 0u) << first;
  }
}

// The files hold a header and no pixels: the refusal comes from the header
// alone, before libpng would find the data missing.
TEST(ImageCodecPNG, aSizeLimitRefusesLargerImagesFromTheHeader) {
  struct Case { const char* name; std::uint32_t w, h; const char* message; };
  // One case exceeds the limit by width, one by height, and one sits exactly on it. That one is
  // let through and fails later for lack of data, which shows that 64 itself is allowed.
  const Case cases[] = {
      {"wide", 65, 2, "PNG image limited of 65x2 pixels is larger than the limit of 64 pixels a side"},
      {"tall", 3, 300, "PNG image limited of 3x300 pixels is larger than the limit of 64 pixels a side"},
      {"fits", 64, 64, "libpng error: Not enough image data"},
  };
  // One filter byte in a valid stream: enough for the file to be well formed, too little for a
  // single row of these images.
  const std::string noData = chunk("IDAT", zlibStored(std::string("\0", 1))) + chunk("IEND", "");
  // The guards nest, and the smallest value applies: 1000, 64 and 5000 together give 64, which the
  // expected messages quote.
  const kesh::ImageSizeLimit outer(1000);
  const kesh::ImageSizeLimit limit(64);
  // A looser limit inside does not lift the tighter one.
  const kesh::ImageSizeLimit inner(5000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream stream(kSignature + header(c.w, c.h) + noData);
    test::LogCapture log;
    EXPECT_FALSE(Ref<Image>(codec().read(stream, "limited")));
    ASSERT_FALSE(log.texts().empty());
    EXPECT_EQ(log.texts()[0].rfind(c.message, 0), 0u) << log.texts()[0];
  }
}

TEST(ImageCodecPNG, aSizeLimitHoldsForItsScopeOnly) {
  // The largest value stands for no limit.
  EXPECT_EQ(kesh::ImageSizeLimit::getCurrent(), UINT32_MAX);
  {
    const kesh::ImageSizeLimit limit(1);
    EXPECT_EQ(kesh::ImageSizeLimit::getCurrent(), 1u);
  }
  EXPECT_EQ(kesh::ImageSizeLimit::getCurrent(), UINT32_MAX);
  std::vector<std::uint8_t> expected;
  // This image is 13 × 7, so it would be refused if the limit of 1 had outlived its block.
  MemoryStream stream(writeFixture(kFixtures[9], expected));
  EXPECT_TRUE(Ref<Image>(codec().read(stream, "unlimited")));
}

TEST(ImageCodecPNG, writtenImagesReadBackWithTheSameBytes) {
  struct Case { ImageFormat written; ImageFormat read; };
  // PNG has neither an alpha-only nor a padded format, so ALPHA8 returns as grey and RGBX8888 as
  // RGB; the other four come back unchanged.
  const Case cases[] = {{GREY8, GREY8},     {GREYALPHA88, GREYALPHA88}, {RGB888, RGB888},
                        {RGBA8888, RGBA8888}, {ALPHA8, GREY8},            {RGBX8888, RGB888}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.written));
    Image image(c.written, 37, 11);
    // The i / 7 term keeps the pattern from repeating simply every 256 bytes, so shifted or
    // swapped rows are noticed.
    for (std::uint32_t i = 0; i < image.getPixelDataSize(); i++)
      image.getPixels()[i] = std::uint8_t(i * 31 + i / 7);
    MemoryStream stream;
    test::LogCapture log;
    ASSERT_TRUE(codec().write(stream, image));
    // Reading starts at the stream's current position, which writing has moved to the end.
    stream.setPosition(0);
    Ref<Image> back(codec().read(stream, ""));
    ASSERT_TRUE(back) << ::testing::PrintToString(log.texts());
    EXPECT_EQ(back->getFormat(), c.read);
    EXPECT_EQ(back->getWidth(), 37u);
    EXPECT_EQ(back->getHeight(), 11u);
    std::vector<std::uint8_t> want = bytes(image);
    // Dropping every fourth byte turns the 1628 bytes of 37 × 11 pixels into the 1221 bytes that
    // must come back.
    if (c.written == RGBX8888) {
      // The padding byte is not written.
      std::vector<std::uint8_t> packed;
      for (std::size_t i = 0; i < want.size(); i++)
        if (i % 4 != 3)
          packed.push_back(want[i]);
      want = packed;
    }
    EXPECT_EQ(bytes(*back), want);
    EXPECT_TRUE(log.entries().empty());
  }
}

TEST(ImageCodecPNG, oneDimensionalImagesRoundTrip) {
  Image row(RGB888, 5, 1);
  for (std::uint32_t i = 0; i < 15; i++)
    row.getPixels()[i] = std::uint8_t(i * 17);
  MemoryStream stream;
  ASSERT_TRUE(codec().write(stream, row));
  stream.setPosition(0);
  Ref<Image> back(codec().read(stream, ""));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->getWidth(), 5u);
  EXPECT_EQ(back->getHeight(), 1u);
  EXPECT_EQ(bytes(*back), bytes(row));

  // A file one pixel wide and five high reads as a one-dimensional image.
  std::string column = kSignature + header(1, 5, 8, 0) +
                       chunk("IDAT", zlibStored(std::string("\0\x0a\0\x14\0\x1e\0\x28\0\x32", 10))) +
                       chunk("IEND", "");
  MemoryStream columnStream(column);
  Ref<Image> read(codec().read(columnStream, ""));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->getWidth(), 5u);
  EXPECT_EQ(read->getHeight(), 1u);
  EXPECT_EQ(bytes(*read), (std::vector<std::uint8_t>{10, 20, 30, 40, 50}));
}

// Takes a few bytes, then refuses.
class FailingStream : public MemoryStream {
public:
  std::size_t write(const void* data, std::size_t size) override {
    // A refused write stores nothing and returns 0. The signature, IHDR, IEND and the frame of one
    // IDAT chunk already need 57 bytes, so no complete PNG fits into 40.
    if (getSize() + size > 40)
      return 0;
    return MemoryStream::write(data, size);
  }
};

class ThrowingStream : public MemoryStream {
public:
  // The exception must not escape from the codec: the caller is to get false and the same logged
  // error as for a refused write.
  std::size_t write(const void*, std::size_t) override { throw std::runtime_error("disk gone"); }
};

TEST(ImageCodecPNG, writeFailuresAreLoggedAndReported) {
  Image floats(RGB32F, 2, 2);
  MemoryStream unused;
  {
    test::LogCapture log;
    EXPECT_FALSE(codec().write(unused, floats));
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Unable to encode image format"});
  }
  // An unsupported format has to be noticed before the first byte goes out, so the stream stays
  // empty.
  EXPECT_TRUE(unused.getBytes().empty());

  Image image(RGB888, 64, 64);
  // The loop owns the two streams. Its checks are EXPECTs, which do not leave the function, so
  // each stream reaches its delete even when a check fails.
  for (auto* stream : std::initializer_list<MemoryStream*>{new FailingStream, new ThrowingStream}) {
    test::LogCapture log;
    EXPECT_FALSE(codec().write(*stream, image));
    EXPECT_TRUE(log.contains("libpng error: Unable to write PNG data"))
        << ::testing::PrintToString(log.texts());
    delete stream;
  }
}

TEST(ImageCodecPNG, loadsThroughSearchPathsAndSavesBySuffix) {
  // Resource finds its codecs through the current registry, so this test registers one of its own
  // instead of calling codec().
  test::CurrentRegistry registry;
  registry.make<ImageCodecPNG>();
  test::TempDir dir;
  Image image(RGBA8888, 3, 2);
  for (std::uint32_t i = 0; i < 24; i++)
    image.getPixels()[i] = std::uint8_t(i * 10);
  ASSERT_TRUE(Resource<Image>::save(dir.file("checker.png"), image));
  ASSERT_TRUE(Resource<Image>::addSearchPath(dir.path()));

  // The name has no suffix: the search path and the registered codec lead to checker.png, while
  // the image keeps the short name and records the full path.
  Ref<Image> loaded(Resource<Image>::load("checker"));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->getName(), "checker");
  EXPECT_EQ(loaded->getPath(), Path(dir.file("checker.png")));
  EXPECT_EQ(bytes(*loaded), bytes(image));
  // The live image is found again by name.
  EXPECT_EQ(Resource<Image>::load("checker"), loaded.get());

  // Compressed files read the same.
  std::string png = test::readFile(dir.file("checker.png"));
  // Created after the search path was added, so the lookup has to see files that appear later. It
  // must also recognise the double suffix and unpack before decoding.
  gzFile gz = gzopen(dir.file("packed.png.gz").c_str(), "wb");
  ASSERT_TRUE(gz);
  gzwrite(gz, png.data(), unsigned(png.size()));
  // Closing writes out what zlib still buffers, so it has to come before the load.
  gzclose(gz);
  Ref<Image> packed(Resource<Image>::load("packed"));
  ASSERT_TRUE(packed);
  EXPECT_EQ(bytes(*packed), bytes(image));
}

}  // namespace
