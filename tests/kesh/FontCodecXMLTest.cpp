/*
 * These tests feed font descriptions in XML to the codec and check either the font that comes out
 * or the exact lines logged on refusal. Most of them hand text to readFont, and the codec then
 * finds the glyph image by name among the images the fixture keeps alive. The last two go through
 * a registry and search paths instead, so font and image both come from files. Character counts
 * follow from the image: each blob needs a character, and a blank is added at the end.
 */
#include "CurrentNames.h"
#include <CurrentRegistry.h>
#include <LogCapture.h>
#include <TempDir.h>

#include <kesh/Font.h>
#include <kesh/FontCodecXML.h>
#include <kesh/Image.h>
#include <kesh/ImageCodecPNG.h>
#include <kesh/MemoryStream.h>
#include <kesh/Ptr.h>
#include <kesh/Ref.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kesh;

namespace {

// The name stays taken for as long as the caller holds the returned Ptr, so a test that wants a
// name clash must keep the first font in a variable.
Ptr<Font> readFont(FontCodecXML& codec, const std::string& xml, const std::string& name = "f") {
  MemoryStream stream(xml);
  return Ptr<Font>(codec.read(stream, name));
}

// Three two-column blobs, live under the image name "blobs" while the
// fixture runs. Held by the fixture alone (count 0): the codec must use it
// without taking ownership.
class FontCodecXMLTest : public ::testing::Test {
protected:
  // Rows are 9 bytes wide, so index 9 + x lies in row 1. Columns 2 and 5 stay empty and split the
  // ink into the pairs 0-1, 3-4 and 6-7, which makes three glyphs one row high.
  FontCodecXMLTest() : blobs(GREY8, 9, 3, "blobs"), blank(GREY8, 4, 4, "blank") {
    for (unsigned x : {0u, 1u, 3u, 4u, 6u, 7u})
      blobs.getPixels()[9 + x] = 255;  // the middle row
  }
  // Declared ahead of the images, so it is constructed before they take their names and destroyed
  // after they are gone.
  test::CurrentNames names;
  FontCodecXML codec;
  Image blobs;
  Image blank;
};

// The message is the codec's own reason, the first of the two lines logged; the second line is the
// same for every case.
struct BadFont {
  const char* name;
  const char* xml;
  const char* message;
};
// In the first case a good font precedes the bad one, so the refusal must also drop what was
// already read. A missing image attribute counts as an empty name, hence the two blanks in that
// message.
const BadFont kBadFonts[] = {
    {"secondFont", R"(<fonts><font characters="abc" image="blobs"/><font characters="abc" image="blobs"/></fonts>)",
     "Only one font per file allowed"},
    {"noCharacters", R"(<font image="blobs"/>)", "No characters specified for font"},
    {"emptyCharacters", R"(<font characters="" image="blobs"/>)", "No characters specified for font"},
    {"missingImage", R"(<font characters="abc" image="nowhere"/>)", "Cannot find image nowhere for font"},
    {"noImage", R"(<font characters="abc"/>)", "Cannot find image  for font"},
    {"blankImage", R"(<font characters="abc" image="blank"/>)", "No glyphs found"},
    {"tooFewCharacters", R"(<font characters="ab" image="blobs"/>)", "Not enough characters for font f"},
};

class FontCodecXMLRejects : public FontCodecXMLTest, public ::testing::WithParamInterface<BadFont> {};

}  // namespace

TEST_P(FontCodecXMLRejects, logsAndReturnsNull) {
  test::LogCapture log;
  EXPECT_FALSE(readFont(codec, GetParam().xml));
  // The codec gives its reason first, then the parser reports that it was stopped, so the order of
  // the two lines matters.
  EXPECT_EQ(log.texts(),
            (std::vector<std::string>{GetParam().message, "Failed to parse XML: parsing aborted"}));
  EXPECT_EQ(Font::find("f"), nullptr);
  // The next good file reads: the refused one left nothing behind.
  Ptr<Font> font = readFont(codec, R"(<font characters="abc" image="blobs"/>)");
  ASSERT_TRUE(font);
  EXPECT_EQ(font->getCharacters(), "abc ");
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(, FontCodecXMLRejects, ::testing::ValuesIn(kBadFonts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FontCodecXMLTest, isTheXMLFontCodecForSuffixFont) {
  EXPECT_EQ(codec.getName(), "XML font codec");
  EXPECT_EQ(codec.getSuffixes(), std::vector<std::string>{"font"});
  test::CurrentRegistry registry;
  FontCodecXML& added = registry.make<FontCodecXML>();
  EXPECT_EQ(registry.findCodec<Font>("XML font codec"), &added);
}

// The three entities must arrive as single characters, one per blob; with the added blank that
// makes four glyphs. The unknown child element is skipped without a log line.
TEST_F(FontCodecXMLTest, readsTheFontNamedAfterTheResource) {
  test::LogCapture log;
  Ptr<Font> font = readFont(codec,
                            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                            "<font characters=\"&lt;&amp;&quot;\" image=\"blobs\"><other/></font>",
                            "symbols");
  ASSERT_TRUE(font);
  EXPECT_TRUE(log.texts().empty());
  EXPECT_EQ(font->getName(), "symbols");
  EXPECT_EQ(font->getCharacters(), "<&\" ");
  EXPECT_EQ(font->getGlyphs().size(), 4u);
  EXPECT_EQ(font->getHeight(), 1.f);
  // The live image is still the fixture's, untouched.
  EXPECT_EQ(Image::find("blobs"), &blobs);
  EXPECT_EQ(blobs.getReferenceCount(), 0);
}

// A missing font element is noticed only once parsing has ended, so a single line is logged. A
// taken name is noticed at the element itself and stops the parser, which adds the second line.
TEST_F(FontCodecXMLTest, refusesAFileWithoutFontAndALiveName) {
  test::LogCapture log;
  EXPECT_FALSE(readFont(codec, "<fonts/>"));
  EXPECT_FALSE(readFont(codec, ""));
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"No font element in file for font f",
                                                    "No font element in file for font f"}));
  log.clear();
  Ptr<Font> live = readFont(codec, R"(<font characters="abc" image="blobs"/>)", "live");
  ASSERT_TRUE(live);
  EXPECT_FALSE(readFont(codec, R"(<font characters="abc" image="blobs"/>)", "live"));
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"Font live already exists",
                                                    "Failed to parse XML: parsing aborted"}));
  EXPECT_EQ(Font::find("live"), live.get());
}

// The start tag is complete and valid and only the end tag is missing, so the error comes after
// the font element was seen. Just the prefix is compared, since the rest is the parser's wording.
TEST_F(FontCodecXMLTest, malformedXMLIsRefused) {
  test::LogCapture log;
  EXPECT_FALSE(readFont(codec, R"(<font characters="abc" image="blobs">)"));
  ASSERT_EQ(log.texts().size(), 1u);
  EXPECT_EQ(log.texts()[0].rfind("Failed to parse XML: ", 0), 0u);
}

TEST_F(FontCodecXMLTest, writingIsNotSupported) {
  Ptr<Font> font = readFont(codec, R"(<font characters="abc" image="blobs"/>)");
  ASSERT_TRUE(font);
  MemoryStream out;
  EXPECT_FALSE(codec.write(out, *font));
  EXPECT_TRUE(out.getBytes().empty());
}

TEST_F(FontCodecXMLTest, loadsByNameWithItsImageFromTheSearchPathsAndReleasesIt) {
  test::TempDir dir;
  test::CurrentRegistry registry;
  registry.make<FontCodecXML>();
  ImageCodecPNG& png = registry.make<ImageCodecPNG>();
  // The blobs go to disk under a name no live image has, so loading the font has to fetch its
  // image through the registry's PNG codec.
  ASSERT_TRUE(png.write(Path(dir.file("glyphs.png")), blobs));
  dir.write("small.font", R"(<font characters="abc" image="glyphs"/>)");
  ASSERT_TRUE(Resource<Font>::addSearchPath(dir.path()));
  ASSERT_TRUE(Resource<Image>::addSearchPath(dir.path()));

  Ref<Font> font(Resource<Font>::load("small"));
  ASSERT_TRUE(font);
  EXPECT_EQ(font->getPath().asString(), dir.file("small.font"));
  EXPECT_EQ(font->getGlyphs().size(), 4u);
  // The image loaded for the glyphs was released again.
  EXPECT_EQ(Image::find("glyphs"), nullptr);
}

// The search path is relative, so the test must run in the directory that holds "data".
TEST(DefaultFont, loadsAllPrintableASCIIGlyphsPlusTheBlank) {
  test::CurrentRegistry registry;
  registry.make<FontCodecXML>();
  registry.make<ImageCodecPNG>();
  ASSERT_TRUE(Resource<Font>::addSearchPath("data"));
  ASSERT_TRUE(Resource<Image>::addSearchPath("data"));
  test::LogCapture log;
  Ref<Font> font(Resource<Font>::load("default"));
  ASSERT_TRUE(font);
  EXPECT_TRUE(log.texts().empty());

  std::string printable;
  // Codes 33 to 126 are 94 characters; the blank appended by the font makes the 95 glyphs expected
  // below.
  for (int c = 33; c <= 126; c++)
    printable += char(c);
  EXPECT_EQ(font->getCharacters(), printable + " ");
  ASSERT_EQ(font->getGlyphs().size(), 95u);
  for (int c = 32; c <= 126; c++) {
    const Font::Glyph* glyph = font->getGlyph(char(c));
    ASSERT_TRUE(glyph) << char(c);
    EXPECT_EQ(font->getCharacters()[glyph->index], char(c));
    EXPECT_GT(glyph->advance, 0.f) << char(c);
    if (c != ' ') {
      EXPECT_EQ(glyph->image->getHeight(), 13u) << char(c);
      // The first column of every drawn glyph has ink.
      bool ink = false;
      // Stepping by the image's width visits the first pixel of each row, one byte per pixel.
      for (unsigned y = 0; y < 13; y++)
        ink |= glyph->image->getPixels()[y * glyph->image->getWidth()] != 0;
      EXPECT_TRUE(ink) << char(c);
    }
  }
  EXPECT_EQ(font->getHeight(), 13.f);
  // The double quote's two strokes are one glyph, as wide as both.
  EXPECT_GE(font->getGlyph('"')->image->getWidth(), 3u);
  // Wide letters are wider than narrow ones.
  EXPECT_GT(font->getGlyph('W')->image->getWidth(), font->getGlyph('i')->image->getWidth() + 4);
}
