// Where the effect "Text" puts its words, in pixels of a 640x480 target:
// "Position" is the first line's baseline, at the line's left end, centre
// or right end of its ink, within a pixel, with brindel's own fonts. The
// texts are of letters whose ink ends flat on the baseline (no
// descenders, no round bottoms that dip below), so that the ink's bottom
// is the baseline.
#include <tovel/GL/FramebufferCanvas.h>
#include <tovel/GL/Renderer.h>
#include <tovel/show/Effect.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/Property.h>
#include <tovel/show/Show.h>
#include <tovel/show/ShowCodec.h>
#include <tovel/render/Font.h>

#include "CurrentRegistry.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "WindowFixture.h"

#include <kesh/Font.h>
#include <kesh/FontCodecXML.h>
#include <kesh/Image.h>
#include <kesh/ImageCodecPNG.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "TestEffectTypes.h"

namespace {
const bool builtInTypes = test::useBuiltInEffectTypes();
}

using tovel::show::Effect;
using tovel::show::Show;

namespace {

constexpr unsigned kWidth = 640, kHeight = 480;

struct Placement {
  const char* name;
  const char* font;
  const char* text;
  const char* alignment;
  const char* position;
  const char* size;
  // Expected, in target pixels with y upwards: the ink's left edge,
  // centre or right edge as the alignment says, and the bottom of the
  // first and last lines' ink.
  float x;
  int firstBaseline;
  int lastBaseline;
};

const Placement kPlacements[] = {
    {"titleCentred", "title", "HILT", "center", "0.5 0.5", "0.2", 320.f, 240, 240},
    {"titleRight", "title", "nil mini mill", "right", "0.75 0.3", "0.07", 480.f, 144, 144},
    {"defaultLeft", "default", "Hill Tim", "left", "0.1 0.8", "0.05", 64.f, 384, 384},
    // Large glyphs, whose font pixels are many target pixels wide, and
    // lines ending in a glyph one column wide.
    {"largeCentred", "default", "Hi", "center", "0.5 0.5", "0.5", 320.f, 240, 240},
    {"largeLeft", "title", "Til", "left", "0.1 0.5", "0.4", 64.f, 240, 240},
    // Two lines 1.2 font heights apart: 0.1 of 480 is 48 pixels.
    {"twoLinesCentred", "title", "HILT\nLIT", "center", "0.5 0.6", "0.1", 320.f, 288, 230},
};

void PrintTo(const Placement& p, std::ostream* os) {
  *os << p.name;
}

class TextPlacement : public test::gl::WindowFixture, public ::testing::WithParamInterface<Placement> {
protected:
  TextPlacement() : WindowFixture(64, 48, tovel::Session::RENDERER) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    registry.make<kesh::FontCodecXML>();
    registry.make<kesh::ImageCodecPNG>();
    ASSERT_TRUE(kesh::Resource<kesh::Font>::addSearchPath("data"));
    ASSERT_TRUE(kesh::Resource<kesh::Image>::addSearchPath("data"));
    show = Show::create("");
    ASSERT_TRUE(show);
  }
  void TearDown() override {
    show.reset();
    WindowFixture::TearDown();
  }

  test::CurrentRegistry registry;
  kesh::Ptr<Show> show;
};

}  // namespace

TEST_P(TextPlacement, positionIsTheFirstBaselineAtTheAlignedEnd) {
  const Placement& p = GetParam();
  Effect* text = tovel::show::EffectType::find("Text")->createEffect("").release();
  text->setDuration(10);
  show->getRoot().addChild(text);
  text->findProperty("Text")->createKey(0, p.text);
  text->findProperty("Font")->createKey(0, p.font);
  text->findProperty("Alignment")->createKey(0, p.alignment);
  text->findProperty("Position")->createKey(0, p.position);
  text->findProperty("Size")->createKey(0, p.size);
  show->advanceTo(1.0);
  kesh::Ptr<tovel::GL::FramebufferCanvas> canvas = tovel::GL::FramebufferCanvas::create(kWidth, kHeight);
  ASSERT_TRUE(canvas);
  canvas->begin();
  canvas->clearColorBuffer(kesh::ColorRGBA(0, 0, 0, 1));
  show->getRoot().render();
  canvas->end();
  std::vector<std::uint8_t> pixels;
  canvas->readPixels(pixels);

  // Rows of ink, bottom up, and the ink's columns.
  std::vector<bool> rows(kHeight);
  int left = int(kWidth), right = -1;
  for (unsigned y = 0; y < kHeight; y++)
    for (unsigned x = 0; x < kWidth; x++)
      if (pixels[(std::size_t(kHeight - 1 - y) * kWidth + x) * 4] > 127) {
        rows[y] = true;
        left = std::min(left, int(x));
        right = std::max(right, int(x));
      }
  ASSERT_GE(right, 0) << "no ink";
  // Each line's ink bottom, last line first: the bottom row of each run
  // of inked rows.
  std::vector<int> bottoms;
  for (unsigned y = 0; y < kHeight; y++)
    if (rows[y] && (y == 0 || !rows[y - 1]))
      bottoms.push_back(int(y));
  const float edge = std::string(p.alignment) == "left"    ? float(left)
                     : std::string(p.alignment) == "right" ? float(right + 1)
                                                           : float(left + right + 1) / 2.f;
  EXPECT_NEAR(edge, p.x, 1.f) << "ink from " << left << " to " << right;
  EXPECT_NEAR(bottoms.back(), p.firstBaseline, 1);
  EXPECT_NEAR(bottoms.front(), p.lastBaseline, 1);
}

INSTANTIATE_TEST_SUITE_P(, TextPlacement, ::testing::ValuesIn(kPlacements),
                         [](const auto& info) { return std::string(info.param.name); });

// Text effects whose "Font" names a TrueType file from Debian's
// fonts-dejavu-core, copied beside a show read from its file: accented
// letters and the euro sign drawn with the font's own glyphs, kerning, and
// the box for a character the font lacks.
namespace {

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";

class TextFontFile : public test::gl::WindowFixture {
protected:
  TextFontFile() : WindowFixture(64, 48, tovel::Session::RENDERER) {}

  void SetUp() override { ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp()); }
  void TearDown() override {
    show.reset();
    WindowFixture::TearDown();
  }

  // Reads a show of one Text effect, its keys' values as given (XML
  // attribute text), with the DejaVu file beside it.
  void readShow(const std::string& fontFile, const std::string& font, const std::string& text,
                const std::string& size) {
    dir.write(fontFile, test::readFile(kDejaVu + fontFile));
    const std::string path = dir.write("text.show", std::string(R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<show title="Text">
 <effect name="Words" type="Text" start="0" duration="10">
  <property name="Text"><key moment="0" value=")") + text + R"("/></property>
  <property name="Font"><key moment="0" value=")" + font + R"("/></property>
  <property name="Position"><key moment="0" value="0.05 0.5"/></property>
  <property name="Size"><key moment="0" value=")" + size + R"("/></property>
 </effect>
</show>)");
    show = codec.read(kesh::Path(path), "");
    ASSERT_TRUE(show);
  }

  // One frame of the show at 1 s: RGBA, top row first.
  std::vector<std::uint8_t> frame() {
    show->advanceTo(1.0);
    kesh::Ptr<tovel::GL::FramebufferCanvas> canvas = tovel::GL::FramebufferCanvas::create(kWidth, kHeight);
    EXPECT_TRUE(canvas);
    std::vector<std::uint8_t> pixels;
    if (!canvas)
      return pixels;
    canvas->begin();
    canvas->clearColorBuffer(kesh::ColorRGBA(0, 0, 0, 1));
    show->getRoot().render();
    canvas->end();
    canvas->readPixels(pixels);
    return pixels;
  }

  // Inked pixels (red above `above`) in [x0, x1) × [y0, y1), y upwards.
  static unsigned ink(const std::vector<std::uint8_t>& pixels, int x0, int y0, int x1, int y1, int above = 127) {
    unsigned count = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, int(kHeight)); y++)
      for (int x = std::max(x0, 0); x < std::min(x1, int(kWidth)); x++)
        count += pixels[(std::size_t(kHeight - 1 - unsigned(y)) * kWidth + std::size_t(x)) * 4] > above;
    return count;
  }

  // Where the effect draws each laid-out glyph of text, in target pixels
  // (x0, y0, x1, y1), at Position 0.05 0.5 and Size size: the layout
  // scaled, from the pen that puts the baseline on the position.
  static std::vector<std::array<int, 4>> boxes(const tovel::render::Font& font, const std::string& text,
                                               float size) {
    const float scale = size * float(kHeight) / font.getHeight();
    const float penX = std::floor(0.05f * float(kWidth) + 0.5f);
    const float penY = std::floor(0.5f * float(kHeight) + (0.5f * font.getHeight() - font.getBaseline()) * scale + 0.5f);
    std::vector<tovel::render::Font::GlyphLayout> layouts;
    font.getTextLayout(text, layouts);
    std::vector<std::array<int, 4>> result;
    for (const auto& layout : layouts) {
      if (layout.character == ' ')
        continue;
      const float left = std::floor(penX + layout.area.position.x * scale);
      const float bottom = std::floor(penY + layout.area.position.y * scale);
      result.push_back({int(left), int(bottom), int(std::ceil(left + layout.area.size.x * scale)),
                        int(std::ceil(bottom + layout.area.size.y * scale))});
    }
    return result;
  }

  // The show's folder becomes its first search path.
  test::CurrentRegistry registry;
  test::TempDir dir;
  tovel::show::ShowCodec codec;
  kesh::Ptr<Show> show;
};

}  // namespace

TEST_F(TextFontFile, drawsAccentedLettersAndTheEuroSignWithTheirOwnGlyphs) {
  test::LogCapture log;
  // The show file is ISO-8859-1: É and é as bytes, the euro sign, which
  // lies beyond, as a character reference.
  ASSERT_NO_FATAL_FAILURE(readShow("DejaVuSans.ttf", "DejaVuSans.ttf 40", "\xC9\xE9 \xFC\xDF &#8364;", "0.2"));
  const std::vector<std::uint8_t> pixels = frame();
  ASSERT_FALSE(pixels.empty());
  for (const std::string& text : log.texts())
    EXPECT_EQ(text.find("no glyph"), std::string::npos) << text;

  kesh::Ref<tovel::render::Font> font(tovel::render::Font::readInstance("DejaVuSans.ttf 40"));
  ASSERT_TRUE(font);
  const std::string bytes = "\xC9\xE9 \xFC\xDF \x80";
  for (char c : bytes)
    EXPECT_TRUE(font->findGlyph(c)) << int(static_cast<unsigned char>(c));
  const auto glyphBoxes = boxes(*font, bytes, 0.2f);
  ASSERT_EQ(glyphBoxes.size(), 5u);
  // Every glyph has ink of its own inside its box, and there is no ink
  // anywhere else.
  unsigned inside = 0;
  for (const auto& b : glyphBoxes) {
    const unsigned count = ink(pixels, b[0], b[1], b[2], b[3]);
    EXPECT_GT(count, unsigned((b[2] - b[0]) * (b[3] - b[1])) / 50) << b[0] << " " << b[1] << " " << b[2] << " " << b[3];
    inside += count;
  }
  EXPECT_EQ(ink(pixels, 0, 0, int(kWidth), int(kHeight)), inside);
  // The accents stand above the capital's height and the e's: É's ink
  // reaches higher than e's by more than the accent's gap.
  auto top = [&](const std::array<int, 4>& b) {
    for (int y = b[3] - 1; y >= b[1]; y--)
      if (ink(pixels, b[0], y, b[2], y + 1))
        return y;
    return -1;
  };
  EXPECT_GT(top(glyphBoxes[0]), top(glyphBoxes[1]));
}

TEST_F(TextFontFile, kerningClosesUpAPairTheFontKerns) {
  ASSERT_NO_FATAL_FAILURE(readShow("DejaVuSans.ttf", "DejaVuSans.ttf 64", "AV", "0.3"));
  const std::vector<std::uint8_t> pixels = frame();
  ASSERT_FALSE(pixels.empty());
  kesh::Ref<tovel::render::Font> font(tovel::render::Font::readInstance("DejaVuSans.ttf 64"));
  ASSERT_TRUE(font);
  const float scale = 0.3f * float(kHeight) / font->getHeight();
  const float kerning = font->getKerning('A', 'V') * scale;
  ASSERT_LE(kerning, -3.f);

  // V's ink, faint edges too, ends where A's pen advance, less the
  // kerning, puts it.
  int right = -1;
  for (int x = 0; x < int(kWidth); x++)
    if (ink(pixels, x, 0, x + 1, int(kHeight), 0))
      right = x;
  const tovel::render::Font::Glyph& a = *font->findGlyph('A');
  const tovel::render::Font::Glyph& v = *font->findGlyph('V');
  const float penX = std::floor(0.05f * float(kWidth) + 0.5f);
  const float unkerned = penX + (a.advance + v.bearing.x + v.size.x) * scale;
  EXPECT_NEAR(float(right + 1), unkerned + kerning, 2.f);
}

TEST_F(TextFontFile, aCharacterTheFontLacksIsLoggedOnceAndDrawnAsTheBox) {
  test::LogCapture log;
  // DejaVu Math TeX Gyre has no ½.
  ASSERT_NO_FATAL_FAILURE(readShow("DejaVuMathTeXGyre.ttf", "DejaVuMathTeXGyre.ttf 40", "x&#189;x&#189;", "0.2"));
  std::vector<std::uint8_t> pixels = frame();
  pixels = frame();
  ASSERT_FALSE(pixels.empty());
  const std::vector<std::string> texts = log.texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Font DejaVuMathTeXGyre.ttf 40 has no glyph for character U+00BD"),
            1);

  kesh::Ref<tovel::render::Font> font(tovel::render::Font::readInstance("DejaVuMathTeXGyre.ttf 40"));
  ASSERT_TRUE(font);
  ASSERT_TRUE(font->getMissingGlyph());
  const auto glyphBoxes = boxes(*font, "x\xBDx\xBD", 0.2f);
  ASSERT_EQ(glyphBoxes.size(), 4u);
  const auto& first = glyphBoxes[1];
  const auto& second = glyphBoxes[3];
  const unsigned boxInk = ink(pixels, first[0], first[1], first[2], first[3]);
  EXPECT_GT(boxInk, 20u);
  EXPECT_NEAR(double(ink(pixels, second[0], second[1], second[2], second[3])), double(boxInk), boxInk / 10.0);
  // The box is not the x beside it.
  EXPECT_NE(ink(pixels, glyphBoxes[0][0], glyphBoxes[0][1], glyphBoxes[0][2], glyphBoxes[0][3]), boxInk);
}
