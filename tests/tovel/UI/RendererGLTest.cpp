/*
 * Draws frames, wells, text, clip areas and whole widget trees with the widget renderer into a
 * real window, then checks single pixels read back from it. RendererTest opens a canvas and a
 * pixel-sized batch of the GL renderer around each test body and clears to blue, so black
 * outlines, grey fills and white text all stand out. Drawing is batched, so a pixel counts only
 * after a flush, which the fixture's pixelAt does first. RendererLifeTest leaves canvas and batch
 * out, because it destroys the session itself.
 */
#include "UIFixture.h"

#include <tovel/GL/ScreenCanvas.h>
#include <tovel/UI/Button.h>

#include <kesh/Exception.h>

#include "LogCapture.h"

#include <GL/gl.h>

#include <climits>

using namespace tovel::UI;
using test::ui::UIFixture;
using Strings = std::vector<std::string>;

namespace {

using RGB = test::gl::WindowFixture::Pixel;

const RGB kBackground{0, 0, 255};
const RGB kBlack{0, 0, 0};

// Rounds a level from 0 to 1 to the nearest byte: 0.84 gives 214.2, plus 0.5 is 214.7, cut to 214.
int grey(float level) {
  return int(level * 255.f + 0.5f);
}

// The driver may round a level either way.
::testing::AssertionResult isGrey(const RGB& c, float level) {
  const int g = grey(level);
  // The channels must match exactly; only the level has a tolerance of one. That still tells the
  // closest two levels used here apart, 0.672 (171) and 0.7 (179).
  if (c[0] == c[1] && c[1] == c[2] && c[0] >= g - 1 && c[0] <= g + 1)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << c[0] << ", " << c[1] << ", " << c[2] << ") is not grey " << g;
}

// Draws into the window's back buffer in a pixel projection; pixels are
// read back before the canvas ends.
class RendererTest : public UIFixture {
protected:
  void SetUp() override {
    UIFixture::SetUp();
    canvas.begin();
    canvas.clearColorBuffer(kesh::ColorRGBA(0, 0, 1, 1));
    // One unit is one pixel, so rectangles given to the renderer can be compared with pixel
    // positions directly.
    tovel::GL::Renderer::get()->begin(kesh::Vector2(kWidth, kHeight));
  }
  void TearDown() override {
    // A test may end the renderer and the canvas itself, as the clip area test does; ending them
    // again here must then be skipped.
    if (tovel::GL::Canvas::getCurrent()) {
      tovel::GL::Renderer::get()->end();
      canvas.end();
    }
    // Asked before the base TearDown, while the window's context still exists.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    UIFixture::TearDown();
  }

  // What was drawn since begin() is still in the renderer's batch: sent
  // first, then read.
  static Pixel pixelAt(int x, int y) {
    tovel::GL::Renderer::get()->flush();
    return UIFixture::pixelAt(x, y);
  }

  // The box of pixels that differ from the background inside a search area.
  bool inkBox(int x0, int y0, int x1, int y1, int& minX, int& minY, int& maxX, int& maxY) {
    // The bounds start inside out, so the first black pixel sets all four. With no black pixel
    // minX stays above maxX, and the result is false. Only pure black counts, so blended glyph
    // edges do not widen the box.
    minX = minY = INT_MAX;
    maxX = maxY = INT_MIN;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        if (pixelAt(x, y) == kBlack) {
          minX = std::min(minX, x), maxX = std::max(maxX, x);
          minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    return minX <= maxX;
  }

  tovel::GL::ScreenCanvas canvas;
};

TEST_F(RendererTest, frameFillsAndOutlinesExactlyItsPixels) {
  // Ten wide from x 5 covers pixels 5 to 14, four high from y 5 covers 5 to 8. The outline takes
  // the outermost pixel on each side, leaving 6 to 13 by 6 to 7 for the fill.
  Renderer::get()->drawFrame(kesh::Rectangle(5, 5, 10, 4), STATE_NORMAL);
  for (int x = 5; x <= 14; ++x) {
    EXPECT_EQ(pixelAt(x, 5), kBlack) << x;
    EXPECT_EQ(pixelAt(x, 8), kBlack) << x;
  }
  for (int y = 5; y <= 8; ++y) {
    EXPECT_EQ(pixelAt(5, y), kBlack) << y;
    EXPECT_EQ(pixelAt(14, y), kBlack) << y;
  }
  for (int x = 6; x <= 13; ++x) {
    EXPECT_TRUE(isGrey(pixelAt(x, 6), 0.7f)) << x;
    EXPECT_TRUE(isGrey(pixelAt(x, 7), 0.7f)) << x;
  }
  // One pixel beyond each side, where the outline must not spill.
  EXPECT_EQ(pixelAt(4, 6), kBackground);
  EXPECT_EQ(pixelAt(15, 6), kBackground);
  EXPECT_EQ(pixelAt(8, 4), kBackground);
  EXPECT_EQ(pixelAt(8, 9), kBackground);
}

struct Shade {
  const char* name;
  bool well;
  WidgetState state;
  float level;
};
const Shade kShades[] = {
    {"frameNormal", false, STATE_NORMAL, 0.7f},  {"frameActive", false, STATE_ACTIVE, 0.84f},
    {"frameDisabled", false, STATE_DISABLED, 0.56f}, {"wellNormal", true, STATE_NORMAL, 0.84f},
    {"wellActive", true, STATE_ACTIVE, 1.f},     {"wellDisabled", true, STATE_DISABLED, 0.672f},
};

class RendererShades : public RendererTest, public ::testing::WithParamInterface<Shade> {};

TEST_P(RendererShades, stateScalesTheBaseColour) {
  const Shade& shade = GetParam();
  // A negative width is normalised: the same box as (20, 20, 30, 30).
  const kesh::Rectangle area(50, 20, -30, 30);
  if (shade.well)
    Renderer::get()->drawWell(area, shade.state);
  else
    Renderer::get()->drawFrame(area, shade.state);
  // The middle shows the fill. The box covers x 20 to 49, so 50 is the first pixel outside.
  EXPECT_TRUE(isGrey(pixelAt(35, 35), shade.level));
  EXPECT_EQ(pixelAt(20, 35), kBlack);
  EXPECT_EQ(pixelAt(49, 35), kBlack);
  EXPECT_EQ(pixelAt(50, 35), kBackground);
}

// The names become part of the test names, so they must be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(, RendererShades, ::testing::ValuesIn(kShades),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RendererTest, lessThanOnePixelDrawsNothing) {
  Renderer::get()->drawFrame(kesh::Rectangle(10, 10, 20, 0.5f), STATE_NORMAL);
  Renderer::get()->drawWell(kesh::Rectangle(10, 10, 0.9f, 20), STATE_NORMAL);
  // Row 10 is the lowest row of both shapes, so this one scan would meet either of them.
  for (int x = 8; x < 32; ++x)
    EXPECT_EQ(pixelAt(x, 10), kBackground) << x;
}

TEST_F(RendererTest, alignedTextSitsInItsArea) {
  struct Case {
    Alignment alignment;
    char side;  // which edge (or the centre) the ink should meet
  };
  const kesh::Rectangle area(100, 100, 200, 60);
  const Case cases[] = {
      {{CENTERED_ON_X, CENTERED_ON_Y}, 'c'},
      {{LEFT_ALIGNED, TOP_ALIGNED}, 'l'},
      {{RIGHT_ALIGNED, BOTTOM_ALIGNED}, 'r'},
  };
  for (const Case& c : cases) {
    // Wipes the ink of the case before, which would otherwise widen the box.
    canvas.clearColorBuffer(kesh::ColorRGBA(0, 0, 1, 1));
    Renderer::get()->drawText(area, "Hello, Tovel", c.alignment, false);
    int minX, minY, maxX, maxY;
    // The search reaches about ten pixels past the area on each side, so text that leaves the area
    // is noticed.
    ASSERT_TRUE(inkBox(90, 90, 310, 170, minX, minY, maxX, maxY)) << c.side;
    EXPECT_GE(minX, 100);
    EXPECT_LE(maxX, 299);
    EXPECT_GE(minY, 100);
    EXPECT_LE(maxY, 159);
    if (c.side == 'c') {
      // The last pixel is inclusive, hence the 1: ink from 150 to 249 has its centre at 200.
      EXPECT_NEAR((minX + maxX + 1) * 0.5f, 200.f, 1.5f);
      EXPECT_NEAR((minY + maxY + 1) * 0.5f, 130.f, 1.5f);
    } else if (c.side == 'l') {
      // Within a few pixels of the corner: glyph images may carry blank
      // columns and rows of their own.
      EXPECT_LE(minX, 104);
      EXPECT_GE(maxY, 155);
    } else {
      EXPECT_GE(maxX, 295);
      EXPECT_LE(minY, 104);
    }
  }
}

TEST_F(RendererTest, selectedTextIsWhite) {
  Renderer::get()->drawText(kesh::Rectangle(100, 100, 200, 60), "MMMM", Alignment(), true);
  bool white = false;
  for (int x = 150; x < 250 && !white; ++x)
    white = pixelAt(x, 130) == RGB{255, 255, 255};
  EXPECT_TRUE(white);
}

TEST_F(RendererTest, invalidAlignmentsLogAndDrawNothing) {
  test::LogCapture log;
  // Each call has one bad axis and one good one, so each message comes from its own check.
  Renderer::get()->drawText(kesh::Rectangle(0, 0, 100, 100), "X", Alignment(HorzAlignment(7), TOP_ALIGNED));
  Renderer::get()->drawText(kesh::Rectangle(0, 0, 100, 100), "X", Alignment(LEFT_ALIGNED, VertAlignment(9)));
  EXPECT_EQ(log.texts(), (Strings{"Invalid horizontal alignment", "Invalid vertical alignment"}));
  int minX, minY, maxX, maxY;
  EXPECT_FALSE(inkBox(0, 0, 100, 100, minX, minY, maxX, maxY));
}

TEST_F(RendererTest, clipAreasNestAndRefuseDisjointOnes) {
  Renderer& renderer = *Renderer::get();
  ASSERT_TRUE(renderer.pushClipArea(kesh::Rectangle(10, 10, 40, 40)));
  // Taken with the first area already pushed. The refused push must leave this count alone, so it
  // needs no pop.
  const std::size_t depth = canvas.getScissorStack().getCount();
  EXPECT_FALSE(renderer.pushClipArea(kesh::Rectangle(100, 100, 10, 10)));
  EXPECT_EQ(canvas.getScissorStack().getCount(), depth);
  // The frame is larger than the clip area, which ends at x 49: pixel 30 shows the fill, while 55
  // lies in the frame but stays blue.
  renderer.drawFrame(kesh::Rectangle(0, 0, 100, 100), STATE_NORMAL);
  EXPECT_TRUE(isGrey(pixelAt(30, 30), 0.7f));
  EXPECT_EQ(pixelAt(55, 30), kBackground);
  renderer.popClipArea();
  EXPECT_EQ(canvas.getScissorStack().getCount(), depth - 1);
  tovel::GL::Renderer::get()->end();
  canvas.end();
  try {
    renderer.pushClipArea(kesh::Rectangle(0, 0, 1, 1));
    FAIL() << "no exception";
  } catch (const kesh::Exception& e) {
    EXPECT_STREQ(e.what(), "Cannot render without a current canvas");
  }
  EXPECT_THROW(renderer.popClipArea(), kesh::Exception);
}

// Overlapping roots: the last one is drawn on top, children clip to their
// parents.
TEST_F(RendererTest, drawRootsPaintsInListOrderClippedToParents) {
  // Empty captions keep glyphs off the sampled pixels.
  Button lower("");
  Button upper("");
  lower.setArea(kesh::Rectangle(10, 10, 100, 100));
  upper.setArea(kesh::Rectangle(50, 50, 100, 100));
  upper.setEnabled(false);
  auto* child = new Button("");
  // The position is relative to the parent: the child starts at 130, 130 in the window and is
  // visible up to 149.
  child->setArea(kesh::Rectangle(80, 80, 100, 100));  // sticks out of upper
  upper.addChild(*child);
  child->setEnabled(true);
  // drawRoots is called between batches; a new one is begun afterwards because pixelAt flushes it.
  tovel::GL::Renderer::get()->end();
  Widget::drawRoots();
  tovel::GL::Renderer::get()->begin(kesh::Vector2(kWidth, kHeight));
  EXPECT_TRUE(isGrey(pixelAt(80, 80), 0.56f));  // upper (disabled) over lower
  EXPECT_TRUE(isGrey(pixelAt(30, 30), 0.7f));
  EXPECT_TRUE(isGrey(pixelAt(140, 140), 0.56f));  // the child is disabled through upper
  EXPECT_EQ(pixelAt(160, 160), kBackground);   // cut off at upper's edge
  // Moves lower to the end of the roots, so the overlap at 80, 80 turns from disabled to normal
  // grey.
  lower.bringToFront();
  canvas.clearColorBuffer(kesh::ColorRGBA(0, 0, 1, 1));
  tovel::GL::Renderer::get()->end();
  Widget::drawRoots();
  tovel::GL::Renderer::get()->begin(kesh::Vector2(kWidth, kHeight));
  EXPECT_TRUE(isGrey(pixelAt(80, 80), 0.7f));
}

class RendererLifeTest : public UIFixture {};

// The session takes the widget renderer down first, quietly; without a
// context there is none to make.
TEST_F(RendererLifeTest, goesWithItsSessionAndNeedsAContext) {
  EXPECT_EQ(Renderer::get(), session->getWidgetRenderer());
  EXPECT_EQ(Renderer::get()->getWellColor(), kesh::ColorRGB(0.84f, 0.84f, 0.84f));
  EXPECT_EQ(&Renderer::get()->getCurrentFont(), &Renderer::get()->getDefaultFont());
  test::LogCapture log;
  session.reset();
  EXPECT_EQ(Renderer::get(), nullptr);
  // Checked before create(), which logs a line of its own.
  EXPECT_TRUE(log.entries().empty()) << testing::PrintToString(log.texts());
  EXPECT_FALSE(Renderer::create());
  EXPECT_EQ(log.texts(), (Strings{"Cannot create the widget renderer without an OpenGL context"}));
}

}  // namespace
