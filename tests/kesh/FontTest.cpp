#include "CurrentNames.h"
#include <LogCapture.h>

#include <kesh/Exception.h>
#include <kesh/Font.h>
#include <kesh/Image.h>
#include <kesh/Ptr.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kesh;

namespace {

// A GREY8 image of the given size with filled blocks: each block is
// {x, y, width, height} in pixels, rows from the top, value 200.
struct Block {
  unsigned x, y, width, height;
};
Image makeImage(unsigned width, unsigned height, const std::vector<Block>& blocks,
                std::uint8_t value = 200) {
  Image image(GREY8, width, height);
  for (const Block& b : blocks)
    for (unsigned y = b.y; y < b.y + b.height; y++)
      for (unsigned x = b.x; x < b.x + b.width; x++)
        image.getPixels()[y * width + x] = value;
  return image;
}

// Three blobs 2, 3 and 1 columns wide, at different heights, with empty
// rows above and below all of them: the glyph rows are 2 to 7.
Image threeBlobs() {
  return makeImage(16, 10, {{1, 2, 2, 3}, {5, 4, 3, 4}, {10, 3, 1, 2}});
}

}  // namespace

TEST(Font, cutsOneGlyphPerBlobAndAddsTheBlank) {
  test::LogCapture log;
  Ptr<Font> font(Font::create(threeBlobs(), "xyz", "f"));
  ASSERT_TRUE(font);
  EXPECT_TRUE(log.texts().empty());
  EXPECT_EQ(font->getName(), "f");
  EXPECT_EQ(font->getCharacters(), "xyz ");
  ASSERT_EQ(font->getGlyphs().size(), 4u);

  // Advances are the span widths plus a fifth of their average (2).
  const float widths[] = {2, 3, 1};
  const char characters[] = {'x', 'y', 'z'};
  for (unsigned i = 0; i < 3; i++) {
    const Font::Glyph* glyph = font->getGlyph(characters[i]);
    ASSERT_EQ(glyph, &font->getGlyphs()[i]) << i;
    EXPECT_EQ(glyph->index, i);
    EXPECT_FLOAT_EQ(glyph->advance, widths[i] + 0.4f) << i;
    EXPECT_EQ(glyph->bearing, Vector2(0.f, 3.f)) << i;
    // Rows above and below every glyph are trimmed, so all share one height.
    EXPECT_EQ(glyph->image->getHeight(), 6u) << i;
    EXPECT_EQ(glyph->image->getFormat(), GREY8);
  }
  EXPECT_EQ(font->getGlyph('x')->image->getWidth(), 2u);
  EXPECT_EQ(font->getGlyph('y')->image->getWidth(), 3u);
  EXPECT_EQ(font->getWidth(), 3.f);
  EXPECT_EQ(font->getHeight(), 6.f);

  // The x blob covers rows 2 to 4, the first three of the glyph's six.
  const Image& x = *font->getGlyph('x')->image;
  EXPECT_EQ(x.getPixels()[0], 200);
  EXPECT_EQ(x.getPixels()[2 * 2 + 1], 200);
  EXPECT_EQ(x.getPixels()[3 * 2], 0);

  const Font::Glyph* blank = font->getGlyph(' ');
  ASSERT_EQ(blank, &font->getGlyphs()[3]);
  EXPECT_EQ(blank->index, 3u);
  EXPECT_EQ(blank->bearing, Vector2(0.f, 0.f));
  EXPECT_FLOAT_EQ(blank->advance, 1.2f);
  ASSERT_EQ(blank->image->getWidth(), 1u);
  ASSERT_EQ(blank->image->getHeight(), 1u);
  EXPECT_EQ(blank->image->getPixels()[0], 0);
  EXPECT_EQ(font->getGlyph('w'), nullptr);
}

TEST(Font, moreBlobsThanCharactersFails) {
  test::LogCapture log;
  EXPECT_FALSE(Font::create(threeBlobs(), "xy", "short"));
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Not enough characters for font short"});
  // The refused font left no name behind.
  EXPECT_EQ(Font::find("short"), nullptr);
}

TEST(Font, blankImageFails) {
  test::LogCapture log;
  EXPECT_FALSE(Font::create(Image(GREY8, 8, 8), "abc", "empty"));
  EXPECT_EQ(log.texts(), std::vector<std::string>{"No glyphs found"});
}

TEST(Font, trailingCharactersWithoutBlobsHaveNoGlyph) {
  Ptr<Font> font(Font::create(threeBlobs(), "xyzw"));
  ASSERT_TRUE(font);
  EXPECT_EQ(font->getGlyph('w'), nullptr);
  EXPECT_EQ(font->getCharacters(), "xyzw ");
  ASSERT_EQ(font->getGlyphs().size(), 4u);
  // The blank's index is where the blank stands in the characters.
  EXPECT_EQ(font->getGlyph(' ')->index, 4u);
  EXPECT_EQ(font->getCharacters()[font->getGlyph(' ')->index], ' ');
}

TEST(Font, digitsShareTheWidestAdvanceAndAreCentred) {
  // "1" is 4 pixels wide, "0" 8.
  Ptr<Font> font(Font::create(makeImage(16, 4, {{0, 0, 4, 4}, {6, 0, 8, 4}}), "10"));
  ASSERT_TRUE(font);
  const float spacing = 8 * 0.2f;  // the average advance is 8 after equalising
  EXPECT_FLOAT_EQ(font->getGlyph('1')->advance, 8 + spacing);
  EXPECT_FLOAT_EQ(font->getGlyph('0')->advance, 8 + spacing);
  EXPECT_FLOAT_EQ(font->getGlyph('1')->bearing.x, 2.f);
  EXPECT_FLOAT_EQ(font->getGlyph('0')->bearing.x, 0.f);
  EXPECT_FLOAT_EQ(font->getGlyph(' ')->advance, 8 * 0.6f);
  // Letters keep their own width.
  Ptr<Font> mixed(Font::create(makeImage(16, 4, {{0, 0, 4, 4}, {6, 0, 8, 4}}), "1a"));
  ASSERT_TRUE(mixed);
  EXPECT_FLOAT_EQ(mixed->getGlyph('1')->advance, 4 + 6 * 0.2f);
  EXPECT_FLOAT_EQ(mixed->getGlyph('1')->bearing.x, 0.f);
}

TEST(Font, blankInCharactersGetsNoExtraGlyph) {
  Ptr<Font> font(Font::create(threeBlobs(), "x z"));
  ASSERT_TRUE(font);
  EXPECT_EQ(font->getCharacters(), "x z");
  EXPECT_EQ(font->getGlyphs().size(), 3u);
  EXPECT_EQ(font->getGlyph(' '), &font->getGlyphs()[1]);
}

TEST(Font, repeatedCharacterMapsToItsLastGlyph) {
  Ptr<Font> font(Font::create(threeBlobs(), "xyx"));
  ASSERT_TRUE(font);
  EXPECT_EQ(font->getGlyphs().size(), 4u);
  EXPECT_EQ(font->getGlyph('x'), &font->getGlyphs()[2]);
}

TEST(Font, oneColumnGlyphKeepsItsHeightAndAdvance) {
  // A one-pixel-wide image taller than one row would be stored as a row.
  Ptr<Font> font(Font::create(makeImage(5, 6, {{1, 0, 1, 6}, {3, 1, 2, 2}}), "|o"));
  ASSERT_TRUE(font);
  const Font::Glyph* bar = font->getGlyph('|');
  EXPECT_EQ(bar->image->getHeight(), 6u);
  EXPECT_EQ(bar->image->getWidth(), 2u);
  EXPECT_EQ(bar->image->getPixels()[5 * 2], 200);
  EXPECT_EQ(bar->image->getPixels()[5 * 2 + 1], 0);
  EXPECT_FLOAT_EQ(bar->advance, 1 + 1.5f * 0.2f);
  EXPECT_EQ(font->getHeight(), 6.f);
}

TEST(Font, colourImagesCountEveryNonBlackPixel) {
  Image image(RGBA8888, 6, 2);
  // A dark red pixel still has a non-zero grey; it joins the first glyph.
  const std::uint8_t red[4] = {40, 0, 0, 255};
  const std::uint8_t white[4] = {255, 255, 255, 255};
  std::copy(red, red + 4, image.getPixels() + 0 * 4);
  std::copy(white, white + 4, image.getPixels() + 1 * 4);
  std::copy(white, white + 4, image.getPixels() + (6 + 4) * 4);
  Ptr<Font> font(Font::create(image, "ab"));
  ASSERT_TRUE(font);
  EXPECT_EQ(font->getGlyph('a')->image->getWidth(), 2u);
  EXPECT_FLOAT_EQ(font->getGlyph('b')->advance, 1 + 1.5f * 0.2f);
  EXPECT_EQ(font->getHeight(), 2.f);
  EXPECT_EQ(image.getFormat(), RGBA8888);  // the source is left alone
}

TEST(Font, duplicateNameThrows) {
  const test::CurrentNames names;
  Ptr<Font> first(Font::create(threeBlobs(), "xyz", "twice"));
  ASSERT_TRUE(first);
  EXPECT_THROW((void)Font::create(threeBlobs(), "xyz", "twice"), Exception);
}
