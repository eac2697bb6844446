/*
 * Checks canvases by the GL state they set and the pixels they clear, in a window of 800 by 600.
 * Areas are given as fractions (x, y, width, height) from the bottom left, so the expected boxes
 * follow by multiplication. The fixture starts each test with a black colour buffer, a full
 * viewport and scissoring off; the test then begins a canvas, compares state and pixels on both
 * sides of an edge, and ends it again.
 */
#include <tovel/GL/Context.h>
#include <tovel/GL/ScreenCanvas.h>

#include "LogCapture.h"
#include "WindowFixture.h"

#include <kesh/Exception.h>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>

using kesh::ColorRGBA;
using kesh::Rectangle;
using tovel::GL::Canvas;
using tovel::GL::Context;
using tovel::GL::ScreenCanvas;

namespace {

using Pixel = test::gl::WindowFixture::Pixel;
const Pixel kBlack = {0, 0, 0}, kRed = {255, 0, 0}, kGreen = {0, 255, 0}, kBlue = {0, 0, 255};

// GL writes as many values as the state has, so name must stand for at most four.
std::array<int, 4> integers(GLenum name) {
  std::array<int, 4> v = {};
  glGetIntegerv(name, v.data());
  return v;
}

class CanvasGL : public test::gl::WindowFixture {
protected:
  CanvasGL() : WindowFixture(800, 600) { settings.depthBits = 24; }
  void SetUp() override {
    // A fatal failure in the base SetUp leaves only that function; the wrapper stops this one too,
    // before it makes GL calls without a context.
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    // The expected boxes and pixels below hold only for this size.
    ASSERT_EQ(Context::get()->getWidth(), 800u);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, 800, 600);
    glClearColor(0.f, 0.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
};

TEST_F(CanvasGL, newCanvasCoversTheWindowWithoutScissor) {
  // Wrong values on purpose, so that begin has to correct them for the checks to pass.
  glEnable(GL_SCISSOR_TEST);
  glViewport(1, 2, 3, 4);
  ScreenCanvas canvas;
  canvas.begin();
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  EXPECT_EQ(integers(GL_VIEWPORT), (std::array<int, 4>{0, 0, 800, 600}));
  canvas.clearColorBuffer(ColorRGBA(1.f, 0.f, 0.f, 1.f));
  EXPECT_EQ(pixelAt(0, 0), kRed);
  EXPECT_EQ(pixelAt(799, 599), kRed);
  canvas.end();
  EXPECT_EQ(Canvas::getCurrent(), nullptr);
}

TEST_F(CanvasGL, rightHalfViewportLimitsClearingToIt) {
  ScreenCanvas canvas;
  canvas.setViewportArea(Rectangle(0.5f, 0.f, 0.5f, 1.f));
  canvas.begin();
  EXPECT_EQ(integers(GL_VIEWPORT), (std::array<int, 4>{400, 0, 400, 600}));
  EXPECT_EQ(integers(GL_SCISSOR_BOX), (std::array<int, 4>{400, 0, 400, 600}));
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
  canvas.clearColorBuffer(ColorRGBA(0.f, 1.f, 0.f, 1.f));
  // Columns 399 and 400 lie on either side of the edge at 0.5 * 800.
  EXPECT_EQ(pixelAt(399, 300), kBlack);
  EXPECT_EQ(pixelAt(400, 300), kGreen);
  EXPECT_EQ(pixelAt(799, 0), kGreen);
  canvas.end();
}

TEST_F(CanvasGL, scissorAreasNestInsideTheViewport) {
  ScreenCanvas canvas;
  canvas.begin();
  canvas.clearColorBuffer(ColorRGBA(0.f, 0.f, 1.f, 1.f));
  ASSERT_TRUE(canvas.pushScissorArea(Rectangle(0.f, 0.f, 0.5f, 0.5f)));
  ASSERT_TRUE(canvas.pushScissorArea(Rectangle(0.25f, 0.25f, 0.5f, 0.5f)));
  // Both areas are fractions of the viewport, and the inner one is cut to the outer. Alone it
  // would be 200, 150, 400, 300; the outer ends at 400 and 300, which leaves 200 by 150.
  EXPECT_EQ(integers(GL_SCISSOR_BOX), (std::array<int, 4>{200, 150, 200, 150}));
  canvas.clearColorBuffer(ColorRGBA(1.f, 0.f, 0.f, 1.f));
  EXPECT_EQ(pixelAt(200, 150), kRed);
  EXPECT_EQ(pixelAt(399, 299), kRed);
  EXPECT_EQ(pixelAt(199, 150), kBlue);
  EXPECT_EQ(pixelAt(400, 299), kBlue);
  EXPECT_EQ(pixelAt(200, 300), kBlue);
  // Moving the viewport moves the scissor with it.
  canvas.setViewportArea(Rectangle(0.5f, 0.5f, 0.5f, 0.5f));
  // The same overlap, a quarter of the viewport each way, is worked out anew: 400 + 0.25 * 400 =
  // 500, 300 + 0.25 * 300 = 375, and the size is 100 by 75.
  EXPECT_EQ(integers(GL_SCISSOR_BOX), (std::array<int, 4>{500, 375, 100, 75}));
  canvas.popScissorArea();
  canvas.popScissorArea();
  // With both areas popped the scissor is the viewport itself.
  EXPECT_EQ(integers(GL_SCISSOR_BOX), (std::array<int, 4>{400, 300, 400, 300}));
  canvas.end();
}

TEST_F(CanvasGL, clearsRestoreTheStateTheyTouch) {
  ScreenCanvas canvas;
  canvas.begin();
  // Red and depth writes are off, so the clears work only if the canvas turns them on for a while.
  glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0.5f, 0.5f, 0.5f, 0.5f);
  glDepthMask(GL_FALSE);
  glClearDepth(0.25);
  canvas.clearColorBuffer(ColorRGBA(1.f, 0.f, 0.f, 1.f));
  canvas.clearDepthBuffer();
  EXPECT_EQ(pixelAt(10, 10), kRed);
  GLboolean mask[4];
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_FALSE(mask[0]);
  GLboolean depthMask = GL_TRUE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
  EXPECT_FALSE(depthMask);
  float depth = 0.f;
  glReadPixels(10, 10, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  // The depth is 1 and not the 0.25 set above, so the canvas clears with its own value.
  EXPECT_FLOAT_EQ(depth, 1.f);
  float clearDepth = 0.f;
  glGetFloatv(GL_DEPTH_CLEAR_VALUE, &clearDepth);
  EXPECT_FLOAT_EQ(clearDepth, 0.25f);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  canvas.end();
}

TEST_F(CanvasGL, nestingIsRefusedAndTheFirstStaysCurrent) {
  ScreenCanvas outer, inner;
  // Gives inner a different viewport from outer, so that anything it sent to GL would show in the
  // check below.
  inner.setViewportArea(Rectangle(0.f, 0.f, 0.5f, 0.5f));
  outer.begin();
  EXPECT_THROW(inner.begin(), kesh::Exception);
  EXPECT_EQ(Canvas::getCurrent(), &outer);
  // The refused canvas sent nothing.
  EXPECT_EQ(integers(GL_VIEWPORT), (std::array<int, 4>{0, 0, 800, 600}));
  test::LogCapture log;
  inner.clearColorBuffer(ColorRGBA(1.f, 1.f, 1.f, 1.f));
  EXPECT_TRUE(log.contains("Cannot clear non-current canvas"));
  EXPECT_EQ(pixelAt(10, 10), kBlack);
  outer.end();
}

}  // namespace
