// The offscreen canvas: larger than the screen, drawn into without
// touching the window, read back top row first; sizes it cannot have.
#include <tovel/GL/FramebufferCanvas.h>
#include <tovel/GL/ScreenCanvas.h>

#include "LogCapture.h"
#include "WindowFixture.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

using kesh::ColorRGBA;
using kesh::Rectangle;
using tovel::GL::FramebufferCanvas;

namespace {

class FramebufferCanvasGL : public test::gl::WindowFixture {
protected:
  FramebufferCanvasGL() : WindowFixture(64, 48) {}
};

std::array<int, 4> at(const std::vector<std::uint8_t>& pixels, unsigned width, unsigned x, unsigned y) {
  const std::uint8_t* p = pixels.data() + (std::size_t(y) * width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace

// 3840x2160 on a 1024x768 screen: the clip areas map onto the
// framebuffer's own size, the window keeps its picture, and the rows come
// back top first.
TEST_F(FramebufferCanvasGL, drawsBeyondTheScreenSizeAndLeavesTheWindowAlone) {
  tovel::GL::ScreenCanvas screen;
  screen.begin();
  screen.clearColorBuffer(ColorRGBA(0.f, 1.f, 0.f, 1.f));
  screen.end();

  const unsigned w = 3840, h = 2160;
  kesh::Ptr<FramebufferCanvas> canvas = FramebufferCanvas::create(w, h);
  ASSERT_TRUE(canvas);
  EXPECT_EQ(canvas->getPhysicalWidth(), w);
  EXPECT_EQ(canvas->getPhysicalHeight(), h);
  canvas->begin();
  canvas->clearColorBuffer(ColorRGBA(0.f, 0.f, 1.f, 1.f));
  // The bottom left quarter, y upwards as everywhere in canvases.
  ASSERT_TRUE(canvas->pushScissorArea(Rectangle(0.f, 0.f, 0.5f, 0.5f)));
  canvas->clearColorBuffer(ColorRGBA(1.f, 0.f, 0.f, 1.f));
  canvas->popScissorArea();
  canvas->end();

  std::vector<std::uint8_t> pixels;
  canvas->readPixels(pixels);
  ASSERT_EQ(pixels.size(), std::size_t(w) * h * 4);
  const std::array<int, 4> red = {255, 0, 0, 255}, blue = {0, 0, 255, 255};
  EXPECT_EQ(at(pixels, w, 0, h - 1), red);  // bottom left
  EXPECT_EQ(at(pixels, w, w / 2 - 1, h / 2), red);
  EXPECT_EQ(at(pixels, w, w / 2, h / 2), blue);
  EXPECT_EQ(at(pixels, w, 0, 0), blue);  // top left
  EXPECT_EQ(at(pixels, w, w - 1, h - 1), blue);

  // The window's own buffer is bound again and untouched.
  GLint bound = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
  EXPECT_EQ(pixelAt(10, 10), (Pixel{0, 255, 0}));
}

// The window's viewport and scissor are whole again after a smaller
// framebuffer was drawn into: a quad over the whole viewport covers the
// whole window, not the framebuffer's corner of it.
TEST_F(FramebufferCanvasGL, screenGetsItsViewportBackAfterASmallerFramebuffer) {
  tovel::GL::ScreenCanvas screen;
  screen.begin();
  screen.end();
  kesh::Ptr<FramebufferCanvas> canvas = FramebufferCanvas::create(16, 16);
  ASSERT_TRUE(canvas);
  canvas->begin();
  ASSERT_TRUE(canvas->pushScissorArea(Rectangle(0.f, 0.f, 0.5f, 0.5f)));
  canvas->clearColorBuffer(ColorRGBA(1.f, 0.f, 0.f, 1.f));
  canvas->popScissorArea();
  canvas->end();

  screen.begin();
  screen.clearColorBuffer(ColorRGBA(0.f, 0.f, 0.f, 1.f));
  glColor3f(1.f, 1.f, 1.f);
  glBegin(GL_QUADS);
  glVertex2f(-1.f, -1.f);
  glVertex2f(1.f, -1.f);
  glVertex2f(1.f, 1.f);
  glVertex2f(-1.f, 1.f);
  glEnd();
  screen.end();
  EXPECT_EQ(pixelAt(2, 2), (Pixel{255, 255, 255}));
  EXPECT_EQ(pixelAt(60, 44), (Pixel{255, 255, 255})) << "drawn with the framebuffer's viewport";
}

struct BadSize {
  const char* name;
  unsigned width, height;
};
const BadSize kBadSizes[] = {
    {"zeroWidth", 0, 100},
    {"zeroHeight", 100, 0},
    {"beyondTheDriver", 1u << 20, 16},
};

class FramebufferCanvasRefuses : public FramebufferCanvasGL, public ::testing::WithParamInterface<BadSize> {};

TEST_P(FramebufferCanvasRefuses, withAnErrorAndNoCanvas) {
  test::LogCapture log;
  EXPECT_FALSE(FramebufferCanvas::create(GetParam().width, GetParam().height));
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(log.entries()[0].level, kesh::Log::ERROR);
  EXPECT_NE(log.entries()[0].text.find("Cannot create framebuffer of"), std::string::npos) << log.entries()[0].text;
}

INSTANTIATE_TEST_SUITE_P(, FramebufferCanvasRefuses, ::testing::ValuesIn(kBadSizes),
                         [](const auto& info) { return std::string(info.param.name); });
