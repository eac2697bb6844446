/*
 * Checks the rules a canvas keeps as the current drawing target: one canvas at a time, clip areas
 * that intersect, and relative areas turned into pixels. The Canvas cases use a subclass that
 * appends a short text for each hook the base class calls, so the tests can compare the exact
 * order of calls without OpenGL. The current canvas is static state shared by all tests, so a test
 * that begins a canvas has to end or destroy it. The ScreenCanvas cases have no context and check
 * the log or the static box functions instead.
 */
#include <tovel/GL/Canvas.h>
#include <tovel/GL/ScreenCanvas.h>

#include "LogCapture.h"

#include <kesh/Exception.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kesh::Rectangle;
using tovel::GL::Canvas;
using tovel::GL::PixelBox;
using tovel::GL::ScreenCanvas;

namespace {

// A canvas that records what the base class asks of it, with no GL.
class RecordingCanvas : public Canvas {
public:
  unsigned getPhysicalWidth() const override { return 100; }
  unsigned getPhysicalHeight() const override { return 100; }
  void prepare() override { calls.push_back("prepare"); }
  void finish() override { calls.push_back("finish"); }
  void applyScissor() override {
    // Only the x position and width are recorded, which is enough to tell the nested areas apart.
    // std::to_string prints six decimals, so 0.25 reads 0.250000 in the expected texts.
    const Rectangle& t = getScissorStack().getTop().total;
    calls.push_back("scissor " + std::to_string(t.position.x) + " " + std::to_string(t.size.x));
  }
  void applyViewport() override { calls.push_back("viewport"); }
  std::vector<std::string> calls;
};

// Only kesh::Exception is caught, and its text must match exactly; another exception type passes
// through and fails the test. When f throws nothing the failure is non-fatal and the test carries
// on.
void expectThrows(const std::function<void()>& f, const char* message) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected " << message;
  } catch (const kesh::Exception& e) {
    EXPECT_STREQ(e.what(), message);
  }
}

TEST(Canvas, beginAndEndRules) {
  RecordingCanvas a, b;
  EXPECT_EQ(Canvas::getCurrent(), nullptr);
  expectThrows([&] { a.end(); }, "Cannot end non-current canvas");
  a.begin();
  EXPECT_EQ(a.calls, (std::vector<std::string>{"prepare", "viewport"}));
  EXPECT_EQ(Canvas::getCurrent(), &a);
  // A refused begin changes nothing: a stays current and b records no call, not even prepare.
  // Beginning the canvas that is already current counts as nesting too.
  expectThrows([&] { b.begin(); }, "Cannot nest canvases");
  expectThrows([&] { a.begin(); }, "Cannot nest canvases");
  EXPECT_EQ(Canvas::getCurrent(), &a);
  EXPECT_TRUE(b.calls.empty());
  expectThrows([&] { b.end(); }, "Cannot end non-current canvas");
  a.end();
  EXPECT_EQ(a.calls.back(), "finish");
  EXPECT_EQ(Canvas::getCurrent(), nullptr);
}

TEST(Canvas, scissorStackIntersectsAndAppliesOnlyWhenCurrent) {
  RecordingCanvas canvas;
  expectThrows([&] { canvas.popScissorArea(); }, "Cannot pop empty scissor clip stack");
  EXPECT_TRUE(canvas.pushScissorArea(Rectangle(0.f, 0.f, 0.5f, 0.5f)));
  // The canvas is not current yet, so the area goes on the stack without an applyScissor call.
  EXPECT_TRUE(canvas.calls.empty());
  canvas.begin();
  canvas.calls.clear();
  EXPECT_TRUE(canvas.pushScissorArea(Rectangle(0.25f, 0.25f, 0.5f, 0.5f)));
  EXPECT_EQ(canvas.getScissorStack().getTop().total, Rectangle(0.25f, 0.25f, 0.25f, 0.25f));
  // This area misses the current total, which spans 0.25 to 0.5, so the push returns false and
  // adds nothing. The count of 3 is the base entry for the whole canvas plus the two accepted
  // pushes, and a refused push gets no matching pop.
  EXPECT_FALSE(canvas.pushScissorArea(Rectangle(0.75f, 0.75f, 0.1f, 0.1f)));
  EXPECT_EQ(canvas.getScissorStack().getCount(), 3u);
  canvas.popScissorArea();
  canvas.popScissorArea();
  // One text comes from the accepted push and one from each pop, which applies the area now on
  // top: width 0.5, then the base entry's 1. The base entry itself cannot be popped.
  EXPECT_EQ(canvas.calls, (std::vector<std::string>{"scissor 0.250000 0.250000",
                                                    "scissor 0.000000 0.500000",
                                                    "scissor 0.000000 1.000000"}));
  expectThrows([&] { canvas.popScissorArea(); }, "Cannot pop empty scissor clip stack");
  canvas.end();
}

TEST(Canvas, viewportAreaIsClippedToTheCanvas) {
  RecordingCanvas canvas;
  EXPECT_EQ(canvas.getViewportArea(), Rectangle(0.f, 0.f, 1.f, 1.f));
  // x runs from 0.5 to 1.5 and is cut at 1, leaving width 0.5; y runs from -0.5 to 0.5 and is cut
  // at 0, leaving height 0.5.
  canvas.setViewportArea(Rectangle(0.5f, -0.5f, 1.f, 1.f));
  EXPECT_EQ(canvas.getViewportArea(), Rectangle(0.5f, 0.f, 0.5f, 0.5f));
  // An area wholly outside the canvas is kept as given instead of becoming empty.
  canvas.setViewportArea(Rectangle(2.f, 2.f, 1.f, 1.f));
  EXPECT_EQ(canvas.getViewportArea(), Rectangle(2.f, 2.f, 1.f, 1.f));
  EXPECT_TRUE(canvas.calls.empty());
  canvas.begin();
  canvas.setViewportArea(Rectangle(0.f, 0.f, 1.f, 1.f));
  EXPECT_EQ(canvas.calls.back(), "viewport");
  canvas.end();
}

TEST(Canvas, destroyingTheCurrentCanvasIsLoggedAndForgotten) {
  test::LogCapture log;
  {
    // The inner block destroys the canvas between begin and end, before the log is read.
    RecordingCanvas canvas;
    canvas.begin();
  }
  EXPECT_EQ(log.texts(),
            (std::vector<std::string>{"Destruction of current canvas detected; don't do this"}));
  EXPECT_EQ(Canvas::getCurrent(), nullptr);
}

TEST(Canvas, clearingANonCurrentCanvasIsRefused) {
  test::LogCapture log;
  RecordingCanvas canvas;
  canvas.clearColorBuffer(kesh::ColorRGBA::BLACK);
  canvas.clearDepthBuffer();
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"Cannot clear non-current canvas",
                                                   "Cannot clear non-current canvas"}));
}

TEST(ScreenCanvas, withoutContextTakesPartButSendsNothing) {
  test::LogCapture log;
  ScreenCanvas canvas;
  EXPECT_EQ(canvas.getPhysicalWidth(), 0u);
  canvas.begin();
  EXPECT_EQ(Canvas::getCurrent(), &canvas);
  canvas.clearColorBuffer(kesh::ColorRGBA::BLACK);
  canvas.end();
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"Cannot apply viewport without OpenGL context",
                                                   "Cannot clear canvas without OpenGL context"}));
}

struct BoxCase {
  const char* name;
  Rectangle viewport, clip;
  unsigned width, height;
  PixelBox wantViewport, wantScissor;
  bool wantEnabled;
};
// In oddPixels the viewport starts at 33.3, cut to 33, and is 166.5 wide, cut to 166. The clip is
// relative to the viewport: it starts at 33.3 + 83.25 = 116.55, floored to 116, and its size of
// 83.25 rounds up to 84. The scissor is disabled only in the row where viewport and clip both
// cover the whole canvas.
const BoxCase kBoxes[] = {
    {"whole", {0, 0, 1, 1}, {0, 0, 1, 1}, 800, 600, {0, 0, 800, 600}, {0, 0, 800, 600}, false},
    {"rightHalf", {0.5f, 0, 0.5f, 1}, {0, 0, 1, 1}, 800, 600,
     {400, 0, 400, 600}, {400, 0, 400, 600}, true},
    {"clipInsideViewport", {0.5f, 0, 0.5f, 1}, {0, 0.5f, 0.5f, 0.5f}, 800, 600,
     {400, 0, 400, 600}, {400, 300, 200, 300}, true},
    // Positions truncate or floor, scissor sizes round up.
    {"oddPixels", {0.1f, 0.1f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}, 333, 333,
     {33, 33, 166, 166}, {116, 116, 84, 84}, true},
};

class ScreenCanvasBoxes : public ::testing::TestWithParam<BoxCase> {};

TEST_P(ScreenCanvasBoxes, mapRelativeAreasToPixels) {
  const BoxCase& c = GetParam();
  EXPECT_EQ(ScreenCanvas::viewportBox(c.viewport, c.width, c.height), c.wantViewport);
  // Starts as the opposite of the expected value, so the test fails if scissorBox leaves it
  // unwritten.
  bool enabled = !c.wantEnabled;
  PixelBox scissor = ScreenCanvas::scissorBox(c.clip, c.viewport, c.width, c.height, enabled);
  EXPECT_EQ(scissor, c.wantScissor) << scissor.x << " " << scissor.y << " " << scissor.width
                                    << " " << scissor.height;
  EXPECT_EQ(enabled, c.wantEnabled);
}

INSTANTIATE_TEST_SUITE_P(, ScreenCanvasBoxes, ::testing::ValuesIn(kBoxes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
