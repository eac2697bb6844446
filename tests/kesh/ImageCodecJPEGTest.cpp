/*
 * Small JPEG files are encoded in memory from computed pixels, read through the codec, and
 * compared with those pixels and with libjpeg's own decode. Other tests damage such a file or
 * patch its header and check which message is logged first, or write images with the codec and
 * read them back. The remaining ones build files with an Exif orientation and look up photos by
 * name through a registry. The helpers that call libjpeg leave its errors by longjmp and turn them
 * into test failures.
 */
#include <kesh/ImageCodecJPEG.h>

#include "CurrentRegistry.h"
#include "LogCapture.h"
#include "TempDir.h"

#include <kesh/ImageCodecPNG.h>
#include <kesh/MemoryStream.h>

#include <gtest/gtest.h>

// The fixtures are written here with libjpeg itself, from pixels the test
// knows, so that the reader is checked against files it did not write.
#include <cstdio>
#include <jpeglib.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace kesh;

namespace {

// One instance serves all tests that do not need a registry; it is built at the first call.
ImageCodecJPEG& codec() {
  static ImageCodecJPEG instance;
  return instance;
}

std::vector<std::uint8_t> bytes(const Image& image) {
  return std::vector<std::uint8_t>(image.getPixels(), image.getPixels() + image.getPixelDataSize());
}

// Neither side is a multiple of 8, so the last blocks of rows and columns are only partly filled
// and the reader must crop them. The size limit test relies on 37 being the longer side.
constexpr unsigned W = 37, H = 21;

// Smooth gradients, which JPEG at quality 100 keeps within a step or two.
std::uint8_t sample(unsigned x, unsigned y, unsigned c) {
  // The weights c + 1 and 3 - c add up to 4, so the sum divided by 4 stays within 0 to 255, and
  // each channel slopes differently, which exposes swapped channels or axes. At x = 18, y = 0 the
  // first term is 18 * 255 / 36 = 127, giving 31, 63 and 95 for c = 0, 1 and 2.
  return std::uint8_t((x * 255 / (W - 1) * (c + 1) + y * 255 / (H - 1) * (3 - c)) / 4);
}

enum class Kind { GREY, RGB, CMYK };

struct Fixture {
  const char* name;
  Kind kind;
  bool progressive;
  bool subsampled;  // 4:2:0 chroma, as cameras write
  int tolerance;    // largest difference from the known pixels
};

// Sample c of the pixel the file stores: grey or RGB as given; CMYK in
// Adobe's inverted form, with no ink for black (k = 255) and the colour
// channels the RGB sample, so that the RGB a reader makes is sample().
std::vector<std::uint8_t> storedPixels(Kind kind) {
  std::vector<std::uint8_t> out;
  for (unsigned y = 0; y < H; y++)
    for (unsigned x = 0; x < W; x++) {
      if (kind == Kind::GREY) {
        out.push_back(sample(x, y, 1));
        continue;
      }
      for (unsigned c = 0; c < 3; c++)
        out.push_back(sample(x, y, c));
      // A reader multiplies each colour channel by k / 255, so with k at 255 a stored 100 comes
      // back as 100.
      if (kind == Kind::CMYK)
        out.push_back(255);
    }
  return out;
}

// The base must stay the first member: libjpeg hands the handler a pointer to it, and the handler
// casts that back to the whole Failure to reach the jump buffer.
struct Failure {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// Encodes the known pixels into a string, or records a test failure and returns an empty string if
// libjpeg reports an error.
std::string writeJPEG(Kind kind, bool progressive, bool subsampled, int quality = 100) {
  jpeg_compress_struct info{};
  Failure errors{};
  info.err = jpeg_std_error(&errors.base);
  // libjpeg's default handler ends the process, and a replacement may not return to the library,
  // so this one jumps back to the setjmp below.
  errors.base.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Failure*>(c->err)->jump, 1); };
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Built before setjmp, so a jump back does not skip the vector's destructor.
  std::vector<std::uint8_t> pixels = storedPixels(kind);
  const int components = kind == Kind::GREY ? 1 : kind == Kind::RGB ? 3 : 4;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    ADD_FAILURE() << "libjpeg could not write the fixture";
    return std::string();
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = W;
  info.image_height = H;
  info.input_components = components;
  // The defaults are derived from the input colour space, so it has to be set before
  // jpeg_set_defaults. Quality, sampling and progression come after that call, which would
  // otherwise overwrite them.
  info.in_color_space = kind == Kind::GREY ? JCS_GRAYSCALE : kind == Kind::RGB ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  // By default RGB is stored as luma and chroma with luma factors of 2 by 2, which halves the
  // chroma both ways. Factors of 1 throughout keep every component at full resolution.
  if (!subsampled)
    for (int c = 0; c < info.num_components; c++)
      info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  if (progressive)
    jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < H) {
    JSAMPROW row = pixels.data() + std::size_t(info.next_scanline) * W * components;
    jpeg_write_scanlines(&info, &row, 1);
  }
  // Finishing flushes the last bytes, so buffer and size are complete only from here on. The
  // memory destination allocates with malloc and leaves the buffer to the caller, hence the copy
  // and the free.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

// libjpeg's own decode with its default settings, as the reference.
std::vector<std::uint8_t> referenceDecode(const std::string& file) {
  jpeg_decompress_struct info{};
  Failure errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Failure*>(c->err)->jump, 1); };
  std::vector<std::uint8_t> out;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    ADD_FAILURE() << "libjpeg could not read the fixture";
    return {};
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file.data()), file.size());
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  // The output width and component count are settled by jpeg_start_decompress, so the row size
  // cannot be worked out earlier.
  const std::size_t rowSize = std::size_t(info.output_width) * info.output_components;
  out.resize(rowSize * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.data() + info.output_scanline * rowSize;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return out;
}

// Grey gets the tightest tolerance because no colour conversion rounds its values; subsampled
// chroma gets the widest because it is interpolated.
const Fixture kFixtures[] = {
    {"grey", Kind::GREY, false, false, 1},
    {"greyProgressive", Kind::GREY, true, false, 1},
    {"rgb", Kind::RGB, false, false, 3},
    {"rgbProgressive", Kind::RGB, true, false, 3},
    {"rgbSubsampled", Kind::RGB, false, true, 4},
    {"cmykAdobe", Kind::CMYK, false, false, 3},
};

class ImageCodecJPEGReads : public ::testing::TestWithParam<Fixture> {};

TEST_P(ImageCodecJPEGReads, withinTheCodecsRoundingOfTheKnownPixelsTopRowFirst) {
  const Fixture& f = GetParam();
  const std::string file = writeJPEG(f.kind, f.progressive, f.subsampled);
  MemoryStream stream(file, 100);  // short reads too
  test::LogCapture log;
  Ref<Image> image(codec().read(stream, std::string("jpeg-") + f.name));
  ASSERT_TRUE(image) << ::testing::PrintToString(log.texts());
  EXPECT_TRUE(log.entries().empty()) << ::testing::PrintToString(log.texts());
  EXPECT_EQ(image->getName(), std::string("jpeg-") + f.name);
  ASSERT_EQ(image->getFormat(), f.kind == Kind::GREY ? GREY8 : RGB888);
  ASSERT_EQ(image->getWidth(), W);
  ASSERT_EQ(image->getHeight(), H);
  // A CMYK file has to come back as three channels, so it is compared with the RGB samples it was
  // made from.
  const std::vector<std::uint8_t> expected = storedPixels(f.kind == Kind::CMYK ? Kind::RGB : f.kind);
  const std::vector<std::uint8_t> got = bytes(*image);
  ASSERT_EQ(got.size(), expected.size());
  int worst = 0;
  double total = 0;
  for (std::size_t i = 0; i < got.size(); i++) {
    const int difference = std::abs(int(got[i]) - int(expected[i]));
    worst = std::max(worst, difference);
    total += difference;
  }
  EXPECT_LE(worst, f.tolerance);
  // The worst difference alone would let a uniform shift through: every sample off by one gives a
  // worst of 1 but an average of 1.0, which fails here.
  EXPECT_LT(total / double(got.size()), 0.75);
  // With default settings libjpeg leaves CMYK at four channels, so its bytes can only be matched
  // against the codec's for grey and RGB.
  if (f.kind != Kind::CMYK) {
    EXPECT_EQ(got, referenceDecode(file));
  }
}

INSTANTIATE_TEST_SUITE_P(, ImageCodecJPEGReads, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

// The offset of the first byte after the SOF marker's length, where the
// precision, height and width follow.
std::size_t frameHeader(const std::string& file) {
  // The search starts after the two-byte start marker and takes the first baseline (C0) or
  // progressive (C2) frame marker. Adding 4 skips the marker and its two length bytes; the loop
  // bound keeps the five bytes that follow inside the file.
  for (std::size_t i = 2; i + 9 < file.size(); i++)
    if (file[i] == '\xFF' && (file[i + 1] == '\xC0' || file[i + 1] == '\xC2'))
      return i + 4;
  ADD_FAILURE() << "no frame header";
  return 0;
}

// Changes only the size the header claims and leaves the compressed data alone. Both values are
// stored high byte first, height before width: a width of 4000 becomes 0F A0.
std::string withSize(std::string file, unsigned width, unsigned height) {
  const std::size_t at = frameHeader(file);
  file[at + 1] = char(height >> 8), file[at + 2] = char(height);
  file[at + 3] = char(width >> 8), file[at + 4] = char(width);
  return file;
}

TEST(ImageCodecJPEG, brokenFilesLogAndGiveNull) {
  const std::string good = writeJPEG(Kind::RGB, false, false);
  const std::string progressive = writeJPEG(Kind::RGB, true, false);
  std::string badPrecision = good;
  badPrecision[frameHeader(good)] = 12;
  struct Broken {
    const char* name;
    std::string file;
    const char* message;  // the first error
  };
  // Messages are compared as prefixes, so those ending in a colon and a blank leave libjpeg's
  // wording open. The 40000 by 8 case has a small area and fails by its side alone, whereas 30000
  // by 30000 claims 900 million pixels. The 4000 by 3000 case would need 36 MB of RGB from a file
  // made for 37 by 21 pixels.
  const Broken broken[] = {
      {"empty", "", "File is not a valid JPEG file"},
      {"png", "\x89PNG\r\n\x1a\n", "File is not a valid JPEG file"},
      {"startOnly", "\xFF\xD8\xFF", "Cannot decode JPEG image broken: "},
      {"truncatedHeader", good.substr(0, 40), "Cannot decode JPEG image broken: Premature end of JPEG file"},
      {"truncatedData", good.substr(0, good.size() / 2),
       "Cannot decode JPEG image broken: Premature end of JPEG file"},
      {"truncatedProgressive", progressive.substr(0, progressive.size() / 2),
       "Cannot decode JPEG image broken: Premature end of JPEG file"},
      {"garbageAfterStart", "\xFF\xD8\xFF" + std::string(300, '\x5A'), "Cannot decode JPEG image broken: "},
      {"zeroWidth", withSize(good, 0, H), "Cannot decode JPEG image broken: "},
      {"twelveBits", badPrecision, "Cannot decode JPEG image broken: Unsupported JPEG data precision 12"},
      {"hugeSide", withSize(good, 40000, 8), "Image dimensions in JPEG file are too large"},
      {"hugeArea", withSize(good, 30000, 30000), "Image dimensions in JPEG file are too large"},
      // A header that claims far more than the data holds: refused before
      // its pixels are allocated, not shown half grey.
      {"claimsMoreThanItHolds", withSize(good, 4000, 3000), "JPEG file is too short for its image dimensions"},
  };
  for (const Broken& b : broken) {
    SCOPED_TRACE(b.name);
    MemoryStream stream(b.file);
    test::LogCapture log;
    Ref<Image> image(codec().read(stream, "broken"));
    EXPECT_FALSE(image);
    // A refused image must not stay registered, or the next case could not use the same name.
    EXPECT_FALSE(Image::find("broken"));
    std::string first;
    // Warnings may come before the error, so the first entry at error level is picked. If there is
    // none the string stays empty and the prefix check fails.
    for (auto& e : log.entries())
      if (e.level == Log::ERROR) {
        first = e.text;
        break;
      }
    EXPECT_EQ(first.rfind(b.message, 0), 0u) << first;
  }
}

// Damage inside the entropy-coded data that libjpeg decodes through is a
// warning, said once, and the image still comes.
TEST(ImageCodecJPEG, damagedDataWarnsOnce) {
  // Overwriting two bytes in every four over a stretch of 40 plants ten restart markers in a scan
  // that was written without any.
  std::string file = writeJPEG(Kind::RGB, false, false);
  // Stray markers in the middle of the scan.
  for (std::size_t i = file.size() / 2; i < file.size() / 2 + 40; i += 4)
    file[i] = '\xFF', file[i + 1] = '\xD3';
  MemoryStream stream(file);
  test::LogCapture log;
  Ref<Image> image(codec().read(stream, "damaged"));
  ASSERT_TRUE(image) << ::testing::PrintToString(log.texts());
  // Ten damaged places must still add up to a single entry.
  ASSERT_EQ(log.entries().size(), 1u) << ::testing::PrintToString(log.texts());
  EXPECT_EQ(log.entries()[0].level, Log::WARNING);
  EXPECT_EQ(log.texts()[0].rfind("JPEG image damaged: Corrupt JPEG data", 0), 0u) << log.texts()[0];
}

TEST(ImageCodecJPEG, aSizeLimitRefusesLargerImagesFromTheHeader) {
  const std::string file = writeJPEG(Kind::RGB, false, false);
  {
    // The inner block ends this limit before the next one is made. The image is 37 wide, so 36
    // refuses it and 37, the limit itself, still lets it through.
    const ImageSizeLimit limit(36);
    MemoryStream stream(file);
    test::LogCapture log;
    EXPECT_FALSE(Ref<Image>(codec().read(stream, "limited")));
    EXPECT_EQ(log.texts(), std::vector<std::string>{
                               "JPEG image limited of 37x21 pixels is larger than the limit of 36 pixels a side"});
  }
  const ImageSizeLimit limit(37);
  MemoryStream stream(file);
  EXPECT_TRUE(Ref<Image>(codec().read(stream, "fits")));
}

TEST(ImageCodecJPEG, writesWhatReadsBackClose) {
  struct Case {
    ImageFormat written;
    ImageFormat read;
  };
  // Alpha alone is stored as grey, and the unused fourth byte of RGBX is dropped, so these two
  // come back in a different format from the one written.
  const Case cases[] = {{GREY8, GREY8}, {ALPHA8, GREY8}, {RGB888, RGB888}, {RGBX8888, RGB888}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.written));
    Image image(c.written, W, H, "written");
    const unsigned size = getImageFormatSize(c.written);
    // Here i counts pixels, so i % W is the column and i / W the row. The fourth byte gets a
    // constant that must not show up in the result.
    for (unsigned i = 0; i < W * H; i++)
      for (unsigned b = 0; b < size; b++)
        image.getPixels()[i * size + b] = b == 3 ? 0x5A : sample(i % W, i / W, b);
    MemoryStream stream;
    test::LogCapture log;
    ASSERT_TRUE(codec().write(stream, image));
    // Back to the first byte, since writing has moved the position to the end.
    stream.setPosition(0);
    Ref<Image> back(codec().read(stream, ""));
    ASSERT_TRUE(back) << ::testing::PrintToString(log.texts());
    EXPECT_EQ(back->getFormat(), c.read);
    ASSERT_EQ(back->getWidth(), W);
    ASSERT_EQ(back->getHeight(), H);
    const unsigned channels = getImageFormatSize(c.read);
    int worst = 0;
    // The two images can differ in bytes per pixel, so each is indexed with its own stride and
    // only the channels read back are compared.
    for (unsigned i = 0; i < W * H; i++)
      for (unsigned b = 0; b < channels; b++)
        worst = std::max(worst,
                         std::abs(int(back->getPixels()[i * channels + b]) - int(image.getPixels()[i * size + b])));
    EXPECT_LE(worst, 4);
    EXPECT_TRUE(log.entries().empty());
  }
  // Formats with an alpha channel or floating-point samples are refused instead of being converted
  // with loss.
  for (ImageFormat refused : {GREYALPHA88, RGBA8888, RGB32F}) {
    Image image(refused, 4, 4, "withAlpha");
    MemoryStream stream;
    test::LogCapture log;
    EXPECT_FALSE(codec().write(stream, image));
    EXPECT_EQ(log.texts(), std::vector<std::string>{"JPEG cannot store image format of withAlpha"});
  }
}

// A 32 by 16 RGB JPEG of four flat quadrants, red, green (top right),
// blue (bottom left) and white, with an Exif block giving the orientation
// (none for 0), in either byte order.
std::string quadrants(unsigned orientation, bool bigEndian) {
  jpeg_compress_struct info{};
  Failure errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Failure*>(c->err)->jump, 1); };
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    ADD_FAILURE() << "libjpeg could not write the fixture";
    return std::string();
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = 32;
  info.image_height = 16;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  if (orientation) {
    // Exif header, TIFF header, IFD0 at offset 8 with two entries: an
    // unrelated one (ImageWidth, LONG) first, then Orientation.
    auto u16 = [&](unsigned v) {
      // Every number in the block goes through these two helpers, so the byte order mark and the
      // values cannot disagree.
      return bigEndian ? std::string{char(v >> 8), char(v)} : std::string{char(v), char(v >> 8)};
    };
    auto u32 = [&](std::uint32_t v) {
      return bigEndian ? u16(v >> 16) + u16(v & 0xFFFF) : u16(v & 0xFFFF) + u16(v >> 16);
    };
    // The explicit lengths keep the zero bytes, at which a plain string literal would be cut off.
    const std::string order = bigEndian ? std::string("MM\0*", 4) : std::string("II*\0", 4);
    // Offset 8 puts the directory right after the eight-byte TIFF header. An entry is tag, type,
    // count and a four-byte value field; the orientation is a 16-bit value, so it fills the first
    // two bytes of that field in either byte order and u16(0) pads the rest. The closing zero says
    // that no further directory follows.
    std::string exif = std::string("Exif\0\0", 6) + order +
                       u32(8) + u16(2) + u16(0x0100) + u16(4) + u32(1) + u32(32) + u16(0x0112) + u16(3) + u32(1) +
                       u16(orientation) + u16(0) + u32(0);
    // An application marker has to be written after jpeg_start_compress and before the first row
    // of pixels.
    jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()), unsigned(exif.size()));
  }
  std::vector<std::uint8_t> row(32 * 3);
  while (info.next_scanline < 16) {
    // Each quadrant is 16 by 8 pixels, so its colour follows from these two tests alone.
    const bool bottom = info.next_scanline >= 8;
    for (unsigned x = 0; x < 32; x++) {
      const bool right = x >= 16;
      const std::uint8_t r = !bottom ? (right ? 0 : 255) : (right ? 255 : 0);
      const std::uint8_t g = right ? 255 : 0;
      const std::uint8_t b = bottom ? 255 : 0;
      row[3 * x] = r, row[3 * x + 1] = bottom && !right ? 0 : g, row[3 * x + 2] = b;
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

// Photos come out as they are meant to be seen: the corners of the four
// quadrants land where each Exif orientation puts them.
TEST(ImageCodecJPEG, exifOrientationTurnsThePicture) {
  struct Case {
    unsigned orientation;
    const char* corners;  // top left, top right, bottom left, bottom right
  };
  // Orientation 6 turns the picture a quarter clockwise: the stored left column, blue below red,
  // becomes the top row read as "BR", and the right column becomes "WG" below it. Without a block
  // (0) or with a value outside 1 to 8 (9) the picture stays as stored.
  const Case cases[] = {{0, "RGBW"}, {1, "RGBW"}, {2, "GRWB"}, {3, "WBGR"}, {4, "BWRG"},
                        {5, "RBGW"}, {6, "BRWG"}, {7, "WGBR"}, {8, "GWRB"}, {9, "RGBW"}};
  for (bool bigEndian : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "orientation " << c.orientation << (bigEndian ? " big-endian" : ""));
      MemoryStream stream(quadrants(c.orientation, bigEndian));
      test::LogCapture log;
      Ref<Image> image(codec().read(stream, ""));
      ASSERT_TRUE(image) << ::testing::PrintToString(log.texts());
      // Orientations 5 to 8 swap the axes, so 32 by 16 becomes 16 by 32.
      const bool exchanged = c.orientation >= 5 && c.orientation <= 8;
      ASSERT_EQ(image->getWidth(), exchanged ? 16u : 32u);
      ASSERT_EQ(image->getHeight(), exchanged ? 32u : 16u);
      const std::uint32_t w = image->getWidth(), h = image->getHeight();
      // One pixel in from each corner, well away from the borders between quadrants, where
      // compression blurs the colours.
      const std::uint32_t at[4][2] = {{1, 1}, {w - 2, 1}, {1, h - 2}, {w - 2, h - 2}};
      std::string seen;
      for (const auto& p : at) {
        const std::uint8_t* px = image->getPixels() + (std::size_t(p[1]) * w + p[0]) * 3;
        const bool r = px[0] > 128, g = px[1] > 128, b = px[2] > 128;
        // A mixture that is none of the four colours gives '?', which shows up in the failure text
        // instead of passing for a neighbour.
        seen += r && g && b ? 'W' : r && !g && !b ? 'R' : !r && g && !b ? 'G' : !r && !g && b ? 'B' : '?';
      }
      EXPECT_EQ(seen, c.corners);
    }
}

// A photo is found by its name with or without the suffix, in any of the
// suffixes cameras and tools write, beside PNG images of the same registry.
TEST(ImageCodecJPEG, imagesAreFoundWithTheirSuffixOrWithout) {
  test::TempDir dir;
  const std::string jpeg = writeJPEG(Kind::RGB, false, false);
  dir.write("photo.jpg", jpeg);
  dir.write("camera.JPG", jpeg);
  dir.write("scan.jpeg", writeJPEG(Kind::GREY, false, false));
  // Its width of 3 tells the PNG from the photos, and the grey scan differs from the RGB photos by
  // format, so each lookup shows which file it reached.
  Image png(GREY8, 3, 2);
  MemoryStream pngBytes;
  ASSERT_TRUE(ImageCodecPNG().write(pngBytes, png));
  dir.write("x.png", std::string(pngBytes.getBytes()));

  test::CurrentRegistry registry;
  registry.make<ImageCodecPNG>();
  registry.make<ImageCodecJPEG>();
  ASSERT_TRUE(Image::addSearchPath(dir.path()));
  struct Case {
    const char* name;
    std::uint32_t width;
    ImageFormat format;
  };
  const Case cases[] = {
      {"photo.jpg", W, RGB888}, {"photo", W, RGB888},  {"camera.JPG", W, RGB888}, {"camera", W, RGB888},
      {"scan.jpeg", W, GREY8},  {"scan", W, GREY8},    {"x.png", 3, GREY8},       {"x", 3, GREY8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    Ref<Image> image(Image::load(c.name));
    ASSERT_TRUE(image) << ::testing::PrintToString(log.texts());
    EXPECT_EQ(image->getWidth(), c.width);
    EXPECT_EQ(image->getFormat(), c.format);
    // The image keeps the name it was asked for, with or without the suffix, not the name of the
    // file found.
    EXPECT_EQ(image->getName(), c.name);
  }
  // A suffix that is given is binding: photo.jpg exists but does not stand in for photo.png.
  EXPECT_FALSE(Ref<Image>(Image::load("photo.png")));
}

}  // namespace
