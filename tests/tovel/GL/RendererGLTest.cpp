// The immediate renderer drawing into a real window, checked by pixels.
#include <tovel/GL/Context.h>
#include <tovel/GL/Renderer.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/GL/Texture.h>

#include "LogCapture.h"
#include "WindowFixture.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using kesh::ColorRGBA;
using kesh::Rectangle;
using kesh::Vector2;
using tovel::GL::BlendFactor;
using tovel::GL::Context;
using tovel::GL::Renderer;
using tovel::GL::ScreenCanvas;
using tovel::GL::Texture;

namespace {

using Pixel = test::gl::WindowFixture::Pixel;
const Pixel kBlack = {0, 0, 0}, kWhite = {255, 255, 255};

// The lit pixels of a w by h area from (x, y), as rows of '#' and '.'
// from the top, so a failure shows the shape.
// What was drawn since begin() is in the renderer's batch: sent first.
std::string shape(int x, int y, int w, int h) {
  if (Renderer* renderer = Renderer::get())
    renderer->flush();
  std::vector<unsigned char> p(std::size_t(w * h * 4));
  glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
  std::string text;
  for (int row = h - 1; row >= 0; row--) {
    for (int column = 0; column < w; column++)
      text += p[std::size_t((row * w + column) * 4)] > 127 ? '#' : '.';
    text += '\n';
  }
  return text;
}

GLint integer(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

class RendererGL : public test::gl::WindowFixture {
protected:
  RendererGL() : WindowFixture(320, 200, tovel::Session::RENDERER) { settings.depthBits = 24; }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    renderer = Renderer::get();
    canvas.begin();
    canvas.clearColorBuffer(ColorRGBA(0, 0, 0, 1));
    renderer->begin(Vector2(320, 200));
    // One-pixel lines: widths are hundredths of the canvas height.
    renderer->getPass().setLineWidth(100.f / 200.f);
    renderer->setColor(ColorRGBA(1, 1, 1, 1));
  }
  void TearDown() override {
    if (Renderer::get())
      renderer->end();
    if (canvas.getCurrent())
      canvas.end();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    WindowFixture::TearDown();
  }

  static Pixel pixelAt(int x, int y) {
    if (Renderer* r = Renderer::get())
      r->flush();
    return WindowFixture::pixelAt(x, y);
  }

  Renderer* renderer = nullptr;
  ScreenCanvas canvas;
  test::LogCapture log;
};

TEST_F(RendererGL, filledRectangleCoversExactlyItsPixelsWhateverTheSign) {
  renderer->fillRectangle(Rectangle(10, 10, -5, 5));
  EXPECT_EQ(shape(3, 8, 9, 9),
            ".........\n"
            ".........\n"
            "..#####..\n"
            "..#####..\n"
            "..#####..\n"
            "..#####..\n"
            "..#####..\n"
            ".........\n"
            ".........\n");
  renderer->fillRectangle(Rectangle(100, 10, 0.5f, 20));  // less than a pixel wide
  EXPECT_EQ(shape(98, 8, 5, 24).find('#'), std::string::npos);
}

TEST_F(RendererGL, rectangleOutlineIsItsBorderPixels) {
  renderer->drawRectangle(Rectangle(26, 24, -6, -4));
  EXPECT_EQ(shape(19, 19, 8, 6),
            "........\n"
            ".######.\n"
            ".#....#.\n"
            ".#....#.\n"
            ".######.\n"
            "........\n");
  // Two pixels high: just the two rows; one pixel wide: one column.
  renderer->drawRectangle(Rectangle(40, 20, 3, 2));
  renderer->drawRectangle(Rectangle(50, 20, 1, 4));
  EXPECT_EQ(shape(39, 19, 13, 6),
            ".............\n"
            "...........#.\n"
            "...........#.\n"
            ".###.......#.\n"
            ".###.......#.\n"
            ".............\n");
  // Translucent: every border pixel is blended once, corners too.
  renderer->setColor(ColorRGBA(1, 1, 1, 0.5f));
  renderer->drawRectangle(Rectangle(60, 20, 4, 4));
  EXPECT_EQ(pixelAt(60, 20), pixelAt(61, 20));
  EXPECT_EQ(pixelAt(63, 23), pixelAt(63, 22));
  EXPECT_NEAR(pixelAt(63, 23)[0], 128, 2);
  EXPECT_EQ(pixelAt(61, 21), kBlack);

  // Lines of two pixels make a border two pixels thick.
  renderer->setColor(ColorRGBA(1, 1, 1, 1));
  renderer->getPass().setLineWidth(1.f);  // 2 pixels on this 200-pixel canvas
  renderer->drawRectangle(Rectangle(100, 20, 6, 6));
  EXPECT_EQ(shape(100, 20, 6, 6),
            "######\n"
            "######\n"
            "##..##\n"
            "##..##\n"
            "######\n"
            "######\n");
}

TEST_F(RendererGL, linesAndTriangles) {
  renderer->drawLine(Vector2(10, 50.5f), Vector2(30, 50.5f));
  EXPECT_EQ(pixelAt(10, 50), kWhite);
  EXPECT_EQ(pixelAt(29, 50), kWhite);
  EXPECT_EQ(pixelAt(20, 49), kBlack);
  EXPECT_EQ(pixelAt(20, 51), kBlack);
  EXPECT_EQ(pixelAt(31, 50), kBlack);

  renderer->fillTriangle(Vector2(100, 100), Vector2(160, 100), Vector2(100, 160));
  EXPECT_EQ(pixelAt(110, 110), kWhite);
  EXPECT_EQ(pixelAt(150, 150), kBlack);

  renderer->drawTriangle(Vector2(200.5f, 100.5f), Vector2(260.5f, 100.5f), Vector2(200.5f, 160.5f));
  EXPECT_EQ(pixelAt(215, 115), kBlack) << "an outline leaves the inside empty";
  EXPECT_EQ(pixelAt(230, 100), kWhite);
  EXPECT_EQ(pixelAt(200, 130), kWhite);
}

TEST_F(RendererGL, translucentColourBlendsUntilAnOpaqueOneFollows) {
  renderer->setColor(ColorRGBA(1, 0, 0, 1));
  renderer->fillRectangle(Rectangle(0, 0, 40, 40));
  renderer->setColor(ColorRGBA(0, 0, 1, 0.5f));
  EXPECT_EQ(renderer->getPass().getSrcFactor(), BlendFactor::SRC_ALPHA);
  renderer->fillRectangle(Rectangle(0, 0, 40, 40));
  Pixel mixed = pixelAt(20, 20);
  EXPECT_NEAR(mixed[0], 128, 2);
  EXPECT_NEAR(mixed[2], 128, 2);
  renderer->setColor(ColorRGBA(0, 1, 0, 1));
  renderer->fillRectangle(Rectangle(0, 0, 40, 40));
  EXPECT_EQ(pixelAt(20, 20), (Pixel{0, 255, 0}));
}

TEST_F(RendererGL, projectionFollowsTheResolutionAndEndRestoresIt) {
  renderer->end();
  const GLint depth = integer(GL_PROJECTION_STACK_DEPTH);
  glMatrixMode(GL_TEXTURE);  // callers keep their matrix mode
  // Two units across the canvas: one unit is its right or top half.
  renderer->begin(Vector2(2, 2));
  renderer->setColor(ColorRGBA(1, 1, 1, 1));
  renderer->fillRectangle(Rectangle(1, 1, 1, 1));
  renderer->fillRectangle(Rectangle(0.5f, 0.5f, 0.2f, 0.2f));  // too small in pixels: nothing
  renderer->end();
  EXPECT_EQ(pixelAt(319, 199), kWhite);
  EXPECT_EQ(pixelAt(160, 100), kWhite);
  EXPECT_EQ(pixelAt(159, 199), kBlack);
  EXPECT_EQ(pixelAt(319, 99), kBlack);
  EXPECT_EQ(pixelAt(70, 40), kBlack);
  EXPECT_EQ(integer(GL_MATRIX_MODE), GL_TEXTURE);

  // Direct drawing in the frame's units gets the projection, and end()
  // takes it away again.
  renderer->begin(Vector2(2, 2));
  renderer->requireProjection();
  EXPECT_EQ(integer(GL_PROJECTION_STACK_DEPTH), depth + 1);
  EXPECT_EQ(integer(GL_MATRIX_MODE), GL_TEXTURE);
  renderer->end();
  EXPECT_EQ(integer(GL_PROJECTION_STACK_DEPTH), depth);
  EXPECT_EQ(integer(GL_MATRIX_MODE), GL_TEXTURE);
  glMatrixMode(GL_MODELVIEW);
  renderer->begin(Vector2(320, 200));
}

TEST_F(RendererGL, beginWithoutCanvasChangesNothingAndItsEndPopsNothing) {
  renderer->end();
  canvas.end();
  const GLint depth = integer(GL_PROJECTION_STACK_DEPTH);
  renderer->begin(Vector2(10, 10));
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Cannot begin without a current canvas"});
  renderer->end();
  EXPECT_EQ(integer(GL_PROJECTION_STACK_DEPTH), depth);
  canvas.begin();
  renderer->begin(Vector2(320, 200));
}

TEST_F(RendererGL, ownsTheDefaultCheckerTexture) {
  Texture* texture = Texture::find("default");
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture, &renderer->getDefaultTexture());
  EXPECT_EQ(texture->getSourceWidth(), 2u);
  EXPECT_EQ(texture->getSourceHeight(), 2u);
  EXPECT_EQ(texture->getFlags(), unsigned(Texture::MIPMAPPED));

  // Drawn over a 2 by 2 area it shows magenta top left and bottom right.
  tovel::GL::RenderPass pass;
  pass.setDepthTesting(false);
  tovel::GL::TextureLayer& layer = pass.createTextureLayer();
  layer.setTexture(texture);
  layer.setMinFilter(GL_NEAREST);
  layer.setMagFilter(GL_NEAREST);
  renderer->requireProjection();
  pass.apply();
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex2f(0, 0);
  glTexCoord2f(1, 0), glVertex2f(2, 0);
  glTexCoord2f(1, 1), glVertex2f(2, 2);
  glTexCoord2f(0, 1), glVertex2f(0, 2);
  glEnd();
  EXPECT_EQ(pixelAt(0, 1), (Pixel{255, 0, 255}));
  EXPECT_EQ(pixelAt(1, 0), (Pixel{255, 0, 255}));
  EXPECT_EQ(pixelAt(0, 0), (Pixel{0, 255, 0}));
  EXPECT_EQ(pixelAt(1, 1), (Pixel{0, 255, 0}));
}

// The session takes the renderer down before the context, quietly, and
// the texture goes with it; without a context there is none to make.
TEST_F(RendererGL, goesWithItsSessionAndNeedsAContext) {
  renderer->end();
  canvas.end();
  session.reset();
  EXPECT_EQ(Renderer::get(), nullptr);
  EXPECT_TRUE(log.entries().empty()) << testing::PrintToString(log.texts());
  EXPECT_EQ(Texture::find("default"), nullptr);

  EXPECT_FALSE(Renderer::create());
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Cannot create renderer without OpenGL context"});
  // A window without a renderer for the tear-down.
  session = tovel::Session::create(settings, tovel::Session::CONTEXT);
  ASSERT_TRUE(session);
}

}  // namespace
