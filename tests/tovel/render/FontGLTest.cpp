// Render fonts made in a real context: the atlas, layout and metrics,
// drawing checked by pixels, and the production's default font.
#include <tovel/GL/Context.h>
#include <tovel/GL/Renderer.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/GL/StateCache.h>
#include <tovel/render/Font.h>

#include "CurrentRegistry.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "WindowFixture.h"

#include <kesh/Font.h>
#include <kesh/FontCodecFreeType.h>
#include <kesh/FontCodecXML.h>
#include <kesh/Image.h>
#include <kesh/ImageCodecPNG.h>
#include <kesh/Ptr.h>
#include <kesh/Ref.h>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using kesh::ColorRGBA;
using kesh::Rectangle;
using kesh::Vector2;
using tovel::GL::BlendFactor;
using tovel::GL::Context;
using tovel::GL::GLCallKind;
using tovel::GL::Renderer;
using tovel::GL::ScreenCanvas;
using tovel::GL::StateCache;
using RenderFont = tovel::render::Font;

namespace {

const int kWidth = 320, kHeight = 120;

// Glyphs a (3 columns), b (5) and ? (2), each pixel a different value,
// from a 6-row image whose top and bottom rows are empty: glyph images are
// 4 high with bearing y 2. Advances: 3, 5 and 2 plus a fifth of their
// average 10/3; the blank's is 0.6 × 10/3 = 2.
kesh::Image sampleImage() {
  kesh::Image image(kesh::GREY8, 16, 6);
  auto fill = [&](unsigned x0, unsigned x1, std::uint8_t value) {
    for (unsigned y = 1; y < 5; y++)
      for (unsigned x = x0; x < x1; x++)
        image.getPixels()[y * 16 + x] = std::uint8_t(value + y * 10 + x);
  };
  fill(1, 4, 100);
  fill(5, 10, 150);
  fill(12, 14, 200);
  return image;
}

std::vector<unsigned char> readRGBA(int x, int y, int w, int h) {
  std::vector<unsigned char> p(std::size_t(w * h * 4));
  glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
  return p;
}

class FontGL : public test::gl::WindowFixture {
protected:
  FontGL() : WindowFixture(kWidth, kHeight, tovel::Session::RENDERER) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    canvas.begin();
    canvas.clearColorBuffer(ColorRGBA(0, 0, 0, 1));
    Renderer::get()->begin(Vector2(kWidth, kHeight));
    base = kesh::Font::create(sampleImage(), "ab?", "sample");
    ASSERT_TRUE(base);
  }
  void TearDown() override {
    base.reset();
    Renderer::get()->end();
    canvas.end();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    WindowFixture::TearDown();
  }

  ScreenCanvas canvas;
  kesh::Ptr<kesh::Font> base;
};

}  // namespace

TEST_F(FontGL, packsEveryGlyphIntoTheAtlasFromTheBottomLeft) {
  kesh::Ref<RenderFont> font(RenderFont::createInstance(*base, "sample"));
  ASSERT_TRUE(font);
  // "ab? " (the base font added the blank): cells of 6 × 5, 24 pixels wide.
  EXPECT_EQ(font->getTexture().getSourceWidth(), 32u);
  EXPECT_EQ(font->getTexture().getSourceHeight(), 8u);
  EXPECT_EQ(font->getWidth(), 5.f);
  EXPECT_EQ(font->getHeight(), 4.f);
  EXPECT_EQ(font->getAscender(), 2.f);
  EXPECT_EQ(font->getDescender(), 2.f);
  ASSERT_EQ(font->getGlyphs().size(), 4u);

  const char characters[] = {'a', 'b', '?', ' '};
  const float xs[] = {1, 5, 11, 14};
  const float widths[] = {3, 5, 2, 1};
  for (int i = 0; i < 4; i++) {
    const RenderFont::Glyph* glyph = font->findGlyph(characters[i]);
    ASSERT_EQ(glyph, &font->getGlyphs()[std::size_t(i)]) << i;
    const kesh::Font::Glyph* source = base->getGlyph(characters[i]);
    EXPECT_EQ(glyph->advance, source->advance) << i;
    EXPECT_EQ(glyph->bearing, source->bearing) << i;
    EXPECT_EQ(glyph->size.x, widths[i]) << i;
    const float height = i == 3 ? 1.f : 4.f;
    EXPECT_EQ(glyph->size.y, height) << i;
    EXPECT_EQ(glyph->textureArea, Rectangle(xs[i] / 32, 1.f / 8, widths[i] / 32, height / 8)) << i;
  }
  EXPECT_EQ(font->findGlyph('c'), nullptr);
  EXPECT_EQ(font->getPass().isDepthTesting(), false);
  EXPECT_EQ(font->getPass().isDepthWriting(), false);
  EXPECT_EQ(font->getPass().getSrcFactor(), BlendFactor::SRC_ALPHA);
  EXPECT_EQ(font->getPass().getDstFactor(), BlendFactor::ONE_MINUS_SRC_ALPHA);
  ASSERT_EQ(font->getPass().getTextureLayerCount(), 1u);
  EXPECT_EQ(font->getPass().getTextureLayer(0).getCombineMode(), unsigned(GL_MODULATE));
  EXPECT_EQ(font->getPass().getTextureLayer(0).getTexture(), &font->getTexture());
}

TEST_F(FontGL, aRowEndsByTheGlyphsOwnWidthAndTheAtlasGrowsWhenTheMarginsOverrunIt) {
  // 85 glyphs 2 wide and 2 high in cells of 3 × 3: 255 pixels of cells
  // give a 256-wide atlas of one row, 4 high. With its one-pixel margins
  // the row holds only 84 glyphs; the last one opens a second row.
  kesh::Image image(kesh::GREY8, 255, 2);
  std::string characters;
  for (unsigned i = 0; i < 85; i++) {
    for (unsigned x : {i * 3, i * 3 + 1})
      image.getPixels()[x] = image.getPixels()[255 + x] = 255;
    characters += i < 84 ? char(33 + i) : ' ';
  }
  kesh::Ptr<kesh::Font> small(kesh::Font::create(image, characters, "small"));
  ASSERT_TRUE(small);
  test::LogCapture log;
  kesh::Ref<RenderFont> font(RenderFont::createInstance(*small, "small"));
  ASSERT_TRUE(font);
  EXPECT_TRUE(log.texts().empty());
  ASSERT_EQ(font->getTexture().getSourceWidth(), 256u);
  ASSERT_EQ(font->getTexture().getSourceHeight(), 8u);
  const RenderFont::Glyph* last = font->findGlyph(char(33 + 83));
  EXPECT_EQ(last->textureArea.position * 1.f, Vector2(250.f / 256, 1.f / 8));
  EXPECT_EQ(font->findGlyph(' ')->textureArea.position, Vector2(1.f / 256, 4.f / 8));
}

TEST_F(FontGL, characterWithoutGlyphInTheBaseFontFails) {
  kesh::Ptr<kesh::Font> partial(kesh::Font::create(sampleImage(), "ab?w", "partial"));
  ASSERT_TRUE(partial);
  test::LogCapture log;
  EXPECT_FALSE(RenderFont::createInstance(*partial, "partial"));
  EXPECT_EQ(log.texts(), std::vector<std::string>{"No glyph for character w"});
  EXPECT_EQ(RenderFont::find("partial"), nullptr);
}

namespace {

struct LayoutCase {
  const char* name;
  const char* text;
  std::vector<RenderFont::GlyphLayout> layouts;
};
const LayoutCase kLayoutCases[] = {
    {"tab", "a\tb",
     {{Rectangle(0, -2, 3, 4), Vector2(0, 0), 'a'},
      {Rectangle(4, 0, 0, 0), Vector2(4, 0), '\t'},  // the pen is rounded after "a"
      {Rectangle(19, -2, 5, 4), Vector2(19, 0), 'b'}}},  // 4 + 3 × width 5
    {"lineFeed", "a\nb",
     {{Rectangle(0, -2, 3, 4), Vector2(0, 0), 'a'},
      {Rectangle(4, 0, 0, 0), Vector2(4, 0), '\n'},
      {Rectangle(0, -7, 5, 4), Vector2(0, -5), 'b'}}},  // -1.2 × 4 rounded
    {"unknownDrawsAsQuestionMark", "cb",
     {{Rectangle(0, -2, 2, 4), Vector2(0, 0), 'c'},
      {Rectangle(3, -2, 5, 4), Vector2(3, 0), 'b'}}},
    {"blank", "a b",
     {{Rectangle(0, -2, 3, 4), Vector2(0, 0), 'a'},
      {Rectangle(4, -1, 1, 1), Vector2(4, 0), ' '},
      {Rectangle(6, -2, 5, 4), Vector2(6, 0), 'b'}}},
    {"empty", "", {}},
};

class FontLayoutGL : public FontGL, public ::testing::WithParamInterface<LayoutCase> {};

}  // namespace

TEST_P(FontLayoutGL, placesEveryCharacter) {
  kesh::Ref<RenderFont> font(RenderFont::createInstance(*base, "sample"));
  ASSERT_TRUE(font);
  std::vector<RenderFont::GlyphLayout> layouts;
  font->getTextLayout(GetParam().text, layouts);
  ASSERT_EQ(layouts.size(), GetParam().layouts.size());
  Rectangle bounds;
  for (std::size_t i = 0; i < layouts.size(); i++) {
    const RenderFont::GlyphLayout& expected = GetParam().layouts[i];
    EXPECT_EQ(layouts[i].area, expected.area) << i;
    EXPECT_EQ(layouts[i].penPosition, expected.penPosition) << i;
    EXPECT_EQ(layouts[i].character, expected.character) << i;
    bounds.envelop(expected.area);
  }
  EXPECT_EQ(font->getTextMetrics(GetParam().text), bounds);
}

INSTANTIATE_TEST_SUITE_P(, FontLayoutGL, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FontGL, charactersWithoutGlyphAreSkippedWithoutQuestionMark) {
  kesh::Ptr<kesh::Font> plain(kesh::Font::create(sampleImage(), "abx", "plain"));
  ASSERT_TRUE(plain);
  kesh::Ref<RenderFont> font(RenderFont::createInstance(*plain, "plain"));
  ASSERT_TRUE(font);
  std::vector<RenderFont::GlyphLayout> layouts;
  font->getTextLayout("aca", layouts);
  ASSERT_EQ(layouts.size(), 2u);
  EXPECT_EQ(layouts[1].penPosition, Vector2(4, 0));
  // A lone blank: its area below the origin, and the origin itself.
  EXPECT_EQ(font->getTextMetrics(" "), Rectangle(0, -1, 1, 1));
  EXPECT_EQ(font->getTextMetrics(""), Rectangle(0, 0, 0, 0));
}

TEST_F(FontGL, drawsEachVisibleGlyphAsItsImageAtThePen) {
  kesh::Ref<RenderFont> font(RenderFont::createInstance(*base, "sample"));
  ASSERT_TRUE(font);
  font->getPass().setDefaultColor(ColorRGBA(1, 0, 0, 1));
  font->setPenPosition(Vector2(10.4f, 20.6f));  // rounded to (10, 21)
  StateCache::resetCallCounts();
  font->drawText("a b");
  // One batch: begin, two quads of four corners with their texture
  // coordinates, end.
  EXPECT_EQ(StateCache::getCallCount(GLCallKind::DRAW), 2u + 2 * 8);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // Glyph images sit from y = 21 + 2 - 4 = 19 to 22; "a" from x = 10,
  // "b" from x = 16 (pen 4, blank advance 2).
  const std::vector<unsigned char> p = readRGBA(8, 17, 16, 8);
  auto red = [&](int x, int y) { return int(p[std::size_t(((y - 17) * 16 + (x - 8)) * 4)]); };
  auto green = [&](int x, int y) { return int(p[std::size_t(((y - 17) * 16 + (x - 8)) * 4) + 1]); };
  const kesh::Image& a = *base->getGlyph('a')->image;
  const kesh::Image& b = *base->getGlyph('b')->image;
  for (int x = 8; x < 24; x++) {
    for (int y = 17; y < 25; y++) {
      int expected = 0;
      const int row = 22 - y;
      if (row >= 0 && row < 4 && x >= 10 && x < 13)
        expected = a.getPixels()[row * 3 + (x - 10)];
      if (row >= 0 && row < 4 && x >= 16 && x < 21)
        expected = b.getPixels()[row * 5 + (x - 16)];
      EXPECT_NEAR(red(x, y), expected, 1) << x << "," << y;
      EXPECT_EQ(green(x, y), 0) << x << "," << y;
    }
  }
}

TEST_F(FontGL, readInstanceFindsDerivesOrLoads) {
  // A live base font is used as it is.
  kesh::Ref<RenderFont> sample(RenderFont::readInstance("sample"));
  ASSERT_TRUE(sample);
  EXPECT_EQ(RenderFont::readInstance("sample"), sample.get());
  EXPECT_EQ(sample->getGlyphs().size(), 4u);

  // Otherwise the base font is loaded through the codecs and released.
  test::CurrentRegistry registry;
  registry.make<kesh::FontCodecXML>();
  registry.make<kesh::ImageCodecPNG>();
  kesh::Resource<kesh::Font>::addSearchPath("data");
  kesh::Resource<kesh::Image>::addSearchPath("data");
  kesh::Ref<RenderFont> font(RenderFont::readInstance("default"));
  ASSERT_TRUE(font);
  EXPECT_EQ(kesh::Font::find("default"), nullptr);
  EXPECT_EQ(font->getHeight(), 13.f);
  EXPECT_EQ(font->getGlyphs().size(), 95u);
  for (char c = 33; c < 127; c++)
    EXPECT_TRUE(font->findGlyph(c)) << c;

  test::LogCapture log;
  EXPECT_EQ(RenderFont::readInstance("missing"), nullptr);
}

// Draws a sample in the default font, dark on the widget grey and light on
// black, as the widgets will. The lit pixels must span the measured text
// exactly. With FONT_SCREENSHOT set, the window is written there as PNG.
TEST_F(FontGL, defaultFontTextLandsWithinItsMetrics) {
  test::CurrentRegistry registry;
  registry.make<kesh::FontCodecXML>();
  kesh::ImageCodecPNG& images = registry.make<kesh::ImageCodecPNG>();
  kesh::Resource<kesh::Font>::addSearchPath("data");
  kesh::Resource<kesh::Image>::addSearchPath("data");
  kesh::Ref<RenderFont> font(RenderFont::readInstance("default"));
  ASSERT_TRUE(font);

  Renderer::get()->setColor(ColorRGBA(0.7f, 0.7f, 0.7f, 1));
  Renderer::get()->fillRectangle(Rectangle(0, 60, kWidth, 60));
  const std::string lines[] = {"The quick brown fox jumps over the lazy dog.",
                               "0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz"};
  font->getPass().setDefaultColor(ColorRGBA(0, 0, 0, 1));
  for (int i = 0; i < 3; i++) {
    font->setPenPosition(Vector2(4, 108 - 18 * i));
    font->drawText(lines[i]);
  }
  const std::string sample = "Tovel 640x480, em = 13 px";
  font->getPass().setDefaultColor(ColorRGBA(1, 1, 1, 1));
  font->setPenPosition(Vector2(20, 30));
  font->drawText(sample);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  const std::vector<unsigned char> p = readRGBA(0, 0, kWidth, kHeight);
  if (const char* path = std::getenv("FONT_SCREENSHOT")) {
    kesh::Image shot(kesh::RGB888, kWidth, kHeight);
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++)
        for (int c = 0; c < 3; c++)
          shot.getPixels()[((kHeight - 1 - y) * kWidth + x) * 3 + c] = p[std::size_t((y * kWidth + x) * 4 + c)];
    EXPECT_TRUE(images.write(kesh::Path(path), shot));
  }

  // The light sample: lit pixels only inside the metrics moved to the pen
  // (rounded out to whole pixels: glyphs 13 high centred on the baseline
  // sit half a pixel off), touching its left and right edges, since every
  // glyph image starts and ends with ink.
  const Rectangle m = font->getTextMetrics(sample);
  int minX = kWidth, maxX = -1, minY = kHeight, maxY = -1;
  for (int y = 0; y < 60; y++)
    for (int x = 0; x < kWidth; x++)
      if (p[std::size_t((y * kWidth + x) * 4)] > 0) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
  EXPECT_EQ(minX, 20 + int(m.position.x));
  EXPECT_EQ(maxX + 1, 20 + int(std::ceil(m.position.x + m.size.x)));
  EXPECT_GE(minY, 30 + int(std::floor(m.position.y)));
  EXPECT_LE(maxY + 1, 30 + int(std::ceil(m.position.y + m.size.y)));
  EXPECT_GT(maxY - minY, 6);
}

// A font drawn from a TrueType file is drawn again at its own size when
// the file changes, not at the codec's default size.
TEST_F(FontGL, aDrawnFontReloadsAtItsOwnSize) {
  const std::string dejaVu = "/usr/share/fonts/truetype/dejavu/";
  test::TempDir dir;
  const std::string path = dir.write("Face.ttf", test::readFile(dejaVu + "DejaVuSans.ttf"));
  kesh::Ref<RenderFont> font(RenderFont::readInstance(path + " 20"));
  ASSERT_TRUE(font);
  EXPECT_LT(font->getKerning('A', 'V'), 0.f);
  const float sansAdvance = font->findGlyph('m')->advance;

  dir.write("Face.ttf", test::readFile(dejaVu + "DejaVuSansMono.ttf"));
  EXPECT_EQ(font->reload(kesh::Path(path)), kesh::Reloadable::RELOADED);
  kesh::Ref<kesh::Font> expected(kesh::FontCodecFreeType(20).read(kesh::Path(path), ""));
  ASSERT_TRUE(expected);
  EXPECT_EQ(font->findGlyph('m')->advance, expected->getGlyph('m')->advance);
  EXPECT_NE(font->findGlyph('m')->advance, sansAdvance);
  EXPECT_EQ(font->getHeight(), expected->getHeight());
  EXPECT_EQ(font->getKerning('A', 'V'), 0.f);
  EXPECT_TRUE(font->getMissingGlyph());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
