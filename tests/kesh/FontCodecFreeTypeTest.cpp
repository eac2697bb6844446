// Fonts drawn by FreeType from Debian's DejaVu fonts (fonts-dejavu-core):
// the glyphs of every text byte the font holds, the euro sign among them,
// the missing-glyph box, the kerning of the font's "kern" table, and the
// file names with sizes that name such fonts.
#include <LogCapture.h>
#include <TempDir.h>

#include <kesh/Font.h>
#include <kesh/FontCodecFreeType.h>
#include <kesh/Library.h>
#include <kesh/MemoryStream.h>
#include <kesh/Ptr.h>
#include <kesh/Resource.h>
#include <kesh/TextEncoding.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace kesh;

namespace {

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";
const std::string kSans = kDejaVu + "DejaVuSans.ttf";
// Lacks ¹, ², ³, ¼, ½, ¾ and the soft hyphen, and has no "kern" table.
const std::string kMath = kDejaVu + "DejaVuMathTeXGyre.ttf";

bool hasInk(const Image& image) {
  const std::uint8_t* p = image.getPixels();
  return std::any_of(p, p + image.getPixelDataSize(), [](std::uint8_t v) { return v != 0; });
}

class FontCodecFreeTypeTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(library); }
  Ptr<Library> library = Library::create();
};

}  // namespace

TEST_F(FontCodecFreeTypeTest, drawsEveryTextByteTheFontHolds) {
  test::LogCapture log;
  FontCodecFreeType codec(32);
  Ref<Font> font(codec.read(Path(kSans), "sans"));
  ASSERT_TRUE(font);
  EXPECT_TRUE(log.texts().empty()) << log.texts().front();
  EXPECT_EQ(font->getPath(), Path(kSans));
  EXPECT_EQ(font->getPixelsPerEm(), 32u);

  // All of ISO-8859-1's printable characters and the 27 that bytes 0x80 to
  // 0x9F carry; inked ones as images of the font's height.
  for (unsigned byte = 0x21; byte <= 0xFF; byte++) {
    const char32_t code = toCodePoint(static_cast<unsigned char>(byte));
    if (byte == 0x7F || (code >= 0x80 && code < 0xA0))
      continue;
    SCOPED_TRACE(byte);
    const Font::Glyph* glyph = font->getGlyph(char(byte));
    ASSERT_TRUE(glyph);
    EXPECT_GT(glyph->advance, 0.f);
    if (byte != 0xA0) {
      EXPECT_TRUE(hasInk(*glyph->image));
      EXPECT_EQ(float(glyph->image->getHeight()), font->getHeight());
      EXPECT_EQ(glyph->bearing.y, font->getHeight() / 2);
    }
  }
  EXPECT_EQ(font->getCharacters().size(), 95u + 96u + 27u);
  // The euro sign is drawn as itself, not as the '?' it was once read as.
  const Image& euro = *font->getGlyph('\x80')->image;
  const Image& question = *font->getGlyph('?')->image;
  EXPECT_FALSE(euro.getWidth() == question.getWidth() &&
               std::equal(euro.getPixels(), euro.getPixels() + euro.getPixelDataSize(), question.getPixels()));

  // The baseline: "H" has its last ink in the row just above it, "p" goes
  // below it.
  const Image& h = *font->getGlyph('H')->image;
  const unsigned baselineRow = h.getHeight() - unsigned(font->getBaseline());
  ASSERT_GT(font->getBaseline(), 0.f);
  auto rowInk = [](const Image& image, unsigned row) {
    for (unsigned x = 0; x < image.getWidth(); x++)
      if (image.getPixels()[std::size_t(row) * image.getWidth() + x] > 64)
        return true;
    return false;
  };
  EXPECT_TRUE(rowInk(h, baselineRow - 1));
  EXPECT_FALSE(rowInk(h, baselineRow));
  EXPECT_TRUE(rowInk(*font->getGlyph('p')->image, baselineRow + 2));

  // Kerning from the font: "AV" closes up, "AH" does not.
  EXPECT_LE(font->getKerning('A', 'V'), -1.f);
  EXPECT_EQ(font->getKerning('A', 'H'), 0.f);

  const Font::Glyph* missing = font->getMissingGlyph();
  ASSERT_TRUE(missing);
  EXPECT_TRUE(hasInk(*missing->image));
}

TEST_F(FontCodecFreeTypeTest, aCharacterTheFontLacksHasNoGlyphButTheBoxIsThere) {
  FontCodecFreeType codec(24);
  Ref<Font> font(codec.read(Path(kMath), "math"));
  ASSERT_TRUE(font);
  for (char lacking : {'\xB9', '\xB2', '\xB3', '\xBC', '\xBD', '\xBE'})
    EXPECT_EQ(font->getGlyph(lacking), nullptr) << int(lacking);
  EXPECT_TRUE(font->getGlyph('\xE9'));
  ASSERT_TRUE(font->getMissingGlyph());
  EXPECT_TRUE(hasInk(*font->getMissingGlyph()->image));
  EXPECT_TRUE(font->getKerningPairs().empty());
}

TEST_F(FontCodecFreeTypeTest, refusesWhatIsNoFont) {
  const std::string sans = test::readFile(kSans);
  struct Bad {
    const char* name;
    std::string bytes;
    const char* message;
  };
  const Bad cases[] = {
      {"empty", "", "Cannot read font bad: empty file"},
      {"text", "<font characters=\"abc\" image=\"x\"/>", "Cannot read font bad: invalid stream operation"},
      // The table directory and little more.
      {"cut", sans.substr(0, 600), "Cannot read font bad: unknown file format"},
  };
  for (const Bad& bad : cases) {
    SCOPED_TRACE(bad.name);
    test::LogCapture log;
    MemoryStream stream(bad.bytes);
    FontCodecFreeType codec;
    EXPECT_EQ(codec.read(stream, "bad"), nullptr);
    ASSERT_FALSE(log.texts().empty());
    EXPECT_EQ(log.texts().back(), bad.message);
  }
  MemoryStream output;
  EXPECT_FALSE(FontCodecFreeType().write(output, *Ref<Font>(FontCodecFreeType(12).read(Path(kSans), ""))));
  EXPECT_THROW(FontCodecFreeType(0), Exception);
  EXPECT_THROW(FontCodecFreeType(FontCodecFreeType::MAX_PIXELS_PER_EM + 1), Exception);
}

TEST(FontCodecFreeType, parsesFontFileNamesWithSizes) {
  struct Name {
    const char* name;
    bool parsed;
    const char* file;
    unsigned size;
    const char* message;
  };
  const Name cases[] = {
      {"DejaVuSans.ttf", true, "DejaVuSans.ttf", FontCodecFreeType::DEFAULT_PIXELS_PER_EM, nullptr},
      {"fonts/My Font.OTF 96", true, "fonts/My Font.OTF", 96, nullptr},
      {"/usr/a.ttf 256", true, "/usr/a.ttf", 256, nullptr},
      {"title", false, "", 0, nullptr},
      {"title.font", false, "", 0, nullptr},
      {"ttf 12", false, "", 0, nullptr},
      {"a.ttf 0", false, "", 0, "Font size 0 out of range (1 to 256)"},
      {"a.ttf 257", false, "", 0, "Font size 257 out of range (1 to 256)"},
      {"a.ttf big", false, "", 0, "Font size big out of range (1 to 256)"},
      {"a.ttf ", false, "", 0, "Font size  out of range (1 to 256)"},
  };
  for (const Name& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    std::string file;
    unsigned size = 0;
    EXPECT_EQ(FontCodecFreeType::parseName(c.name, file, size), c.parsed);
    EXPECT_EQ(file, c.file);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(log.texts(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
  }
}

// A font file is found where the other assets are (the search paths, the
// show's folder first), or by its absolute path; the name is the font's.
TEST_F(FontCodecFreeTypeTest, loadFindsTheFileAlongTheSearchPaths) {
  test::TempDir dir;
  dir.write("show/fonts/Beside.ttf", test::readFile(kSans));
  library->getCodecs().setFirstSearchPaths({Path(dir.file("show"))});
  Ref<Font> beside(FontCodecFreeType::load("fonts/Beside.ttf", 20, "fonts/Beside.ttf 20"));
  ASSERT_TRUE(beside);
  EXPECT_EQ(beside->getName(), "fonts/Beside.ttf 20");
  EXPECT_EQ(beside->getPath(), Path(dir.file("show/fonts/Beside.ttf")));
  EXPECT_EQ(beside->getPixelsPerEm(), 20u);

  Ref<Font> absolute(FontCodecFreeType::load(kSans, 10, "a"));
  ASSERT_TRUE(absolute);
  EXPECT_EQ(absolute->getPath(), Path(kSans));

  test::LogCapture log;
  EXPECT_EQ(FontCodecFreeType::load("Nowhere.ttf", 20, "n"), nullptr);
  EXPECT_TRUE(log.texts().empty());
  // The library's codec reads a font file at the default size.
  dir.write("show/Plain.ttf", test::readFile(kSans));
  Ref<Font> plain(Resource<Font>::load("Plain.ttf"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->getPixelsPerEm(), FontCodecFreeType::DEFAULT_PIXELS_PER_EM);
}
