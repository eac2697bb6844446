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

#include "CurrentRegistry.h"
#include "LogCapture.h"
#include "WindowFixture.h"

#include <kesh/Font.h>
#include <kesh/FontCodecXML.h>
#include <kesh/Image.h>
#include <kesh/ImageCodecPNG.h>

#include <gtest/gtest.h>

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
