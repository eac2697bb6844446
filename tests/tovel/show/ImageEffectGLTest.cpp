// The production's image effect drawing into a real window, and a whole
// show using it played by the real program.
#include <tovel/show/EffectTypes.h>
#include <tovel/show/ImageEffect.h>

#include <tovel/GL/Context.h>
#include <tovel/GL/Renderer.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/GL/StateCache.h>
#include <tovel/GL/Texture.h>
#include <tovel/show/ClearEffect.h>
#include <tovel/show/EffectType.h>

#include "LogCapture.h"
#include "Program.h"
#include "TempDir.h"
#include "WindowFixture.h"

#include <kesh/Image.h>
#include <kesh/ImageCodecPNG.h>
#include <kesh/Ptr.h>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "TestEffectTypes.h"

using kesh::ColorRGBA;
using kesh::Ref;
using tovel::GL::Context;
using tovel::GL::GLCallKind;
using tovel::GL::Renderer;
using tovel::GL::ScreenCanvas;
using tovel::GL::StateCache;
using tovel::GL::Texture;
using tovel::show::Effect;
using tovel::show::EffectTemplate;
using tovel::show::EffectType;
using tovel::show::ImageEffect;

namespace {

using Pixel = std::array<int, 3>;
const Pixel kBlack = {0, 0, 0};

const bool builtInTypes = test::useBuiltInEffectTypes();

EffectType& imageType() {
  return *EffectType::find("Image");
}

EffectType& clearType() {
  return *EffectType::find("Clear screen");
}

// A 2 by 2 image, top row first: red, green / blue, white.
Ref<kesh::Image> quadrantImage() {
  Ref<kesh::Image> image(new kesh::Image(kesh::RGBA8888, 2, 2));
  const unsigned char pixels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  std::copy(std::begin(pixels), std::end(pixels), image->getPixels());
  return image;
}

Ref<kesh::Image> solidImage(unsigned char r, unsigned char g, unsigned char b) {
  // Three bytes a pixel and 16 pixels fill the 48 bytes. Pixel i starts at byte i * 3, so pixel 5
  // takes bytes 15 to 17.
  Ref<kesh::Image> image(new kesh::Image(kesh::RGB888, 4, 4));
  for (unsigned i = 0; i < 16; i++) {
    image->getPixels()[i * 3] = r;
    image->getPixels()[i * 3 + 1] = g;
    image->getPixels()[i * 3 + 2] = b;
  }
  return image;
}

class ImageEffectGL : public test::gl::WindowFixture {
protected:
  ImageEffectGL() : WindowFixture(200, 100, tovel::Session::RENDERER) { settings.depthBits = 24; }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    // Named and mipmapped, as texture keys find textures.
    quadrants = Texture::createInstance(*quadrantImage(), Texture::MIPMAPPED, "quadrants");
    blue = Texture::createInstance(*solidImage(0, 0, 255), Texture::MIPMAPPED, "blue");
    effect = imageType().createEffect("");
    ASSERT_TRUE(effect);
    effect->setDuration(10);
  }
  void TearDown() override {
    effect.reset();
    quadrants = nullptr;
    blue = nullptr;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    WindowFixture::TearDown();
  }

  // The name must match a property of the effect exactly, since the result of the lookup is used
  // without a check.
  void key(const char* property, double time, const std::string& value) {
    effect->findProperty(property)->createKey(time, value);
  }

  // One frame at the effect's local time t, drawn over a grey canvas.
  void frame(double t) {
    // The effect must be advanced before it renders, as its keys are evaluated for the local time
    // set here. The grey shows up as about 128 in each channel, so a black or pure coloured pixel
    // can only come from the effect.
    effect->advance(t);
    ScreenCanvas canvas;
    canvas.begin();
    canvas.clearColorBuffer(ColorRGBA(0.5f, 0.5f, 0.5f, 1));
    effect->render();
    canvas.end();
  }

  // The four quadrants of the 200 by 100 window.
  std::array<Pixel, 4> quadrantPixels() {
    // Window rows count from the bottom, so y = 75 is the upper half. The order is top left, top
    // right, bottom left, bottom right, the same as the pixels of quadrantImage.
    return {pixelAt(50, 75), pixelAt(150, 75), pixelAt(50, 25), pixelAt(150, 25)};
  }

  Ref<Texture> quadrants, blue;
  kesh::Ptr<Effect> effect;
  // As a member it exists before SetUp runs, so a test that expects an empty log also covers the
  // making of the textures and the effect.
  test::LogCapture log;
};

TEST_F(ImageEffectGL, alphaOneShowsTheWholeTextureOverTheCanvas) {
  key("Image", 0, "quadrants");
  key("Alpha", 0, "1");
  frame(1);
  EXPECT_EQ(quadrantPixels(), (std::array<Pixel, 4>{Pixel{255, 0, 0}, Pixel{0, 255, 0},
                                                    Pixel{0, 0, 255}, Pixel{255, 255, 255}}));
  // The extreme corners show that the quad reaches the window's edge: (0, 0) is the bottom left,
  // which is blue, and (199, 99) the top right, which is green.
  EXPECT_EQ(pixelAt(0, 0), (Pixel{0, 0, 255}));
  EXPECT_EQ(pixelAt(199, 99), (Pixel{0, 255, 0}));
  EXPECT_TRUE(log.entries().empty());
}

TEST_F(ImageEffectGL, alphaZeroAndNoKeysAreBlack) {
  key("Image", 0, "quadrants");
  key("Alpha", 0, "0");
  frame(1);
  EXPECT_EQ(quadrantPixels(), (std::array<Pixel, 4>{kBlack, kBlack, kBlack, kBlack}));

  kesh::Ptr<Effect> bare(imageType().createEffect(""));
  bare->setDuration(1);
  // frame() draws the member, so the effect without keys has to take its place. The time 0.5 lies
  // inside its duration of 1.
  effect = std::move(bare);
  frame(0.5);
  EXPECT_EQ(quadrantPixels(), (std::array<Pixel, 4>{kBlack, kBlack, kBlack, kBlack}));
  EXPECT_EQ(pixelAt(0, 0), kBlack);
  EXPECT_EQ(pixelAt(199, 99), kBlack);
}

TEST_F(ImageEffectGL, alphaKeysFadeInFromBlackOverTwoSeconds) {
  key("Image", 0, "quadrants");
  key("Alpha", 0, "0");
  key("Alpha", 2, "1");
  frame(0);
  EXPECT_EQ(pixelAt(150, 25), kBlack);
  frame(0.5);
  // A quarter of the way through the fade alpha is 0.5 / 2 = 0.25, and 255 * 0.25 is 63.75. The
  // tolerance of 2 leaves room for rounding.
  EXPECT_NEAR(pixelAt(150, 25)[0], 64, 2);
  frame(1);
  Pixel half = pixelAt(150, 25);
  EXPECT_NEAR(half[0], 128, 2);
  EXPECT_EQ(half[0], half[1]);
  // Half-faded white looks like the grey canvas. The red quadrant tells them apart: its green must
  // be 0, where canvas showing through would add some.
  EXPECT_NEAR(pixelAt(50, 75)[0], 128, 2);
  EXPECT_EQ(pixelAt(50, 75)[1], 0);
  frame(2);
  EXPECT_EQ(pixelAt(150, 25), (Pixel{255, 255, 255}));
  // Time 6 is past the last alpha key at 2, whose value is held.
  frame(6);
  EXPECT_EQ(pixelAt(150, 25), (Pixel{255, 255, 255}));
}

TEST_F(ImageEffectGL, textureKeysSwitchWithoutBlending) {
  key("Image", 0, "quadrants");
  key("Image", 5, "blue");
  key("Alpha", 0, "1");
  // A blend would be almost wholly blue at 4.9 of 5 seconds, so pure red proves that the first key
  // holds until the second one's exact time.
  frame(4.9);
  EXPECT_EQ(pixelAt(50, 75), (Pixel{255, 0, 0}));
  frame(5);
  EXPECT_EQ(pixelAt(50, 75), (Pixel{0, 0, 255}));
  EXPECT_EQ(pixelAt(150, 25), (Pixel{0, 0, 255}));
}

TEST_F(ImageEffectGL, missingTextureDrawsTheGreyOfAlpha) {
  key("Image", 0, "no such picture");
  key("Alpha", 0, "1");
  frame(1);
  EXPECT_EQ(quadrantPixels(), (std::array<Pixel, 4>{Pixel{255, 255, 255}, Pixel{255, 255, 255},
                                                    Pixel{255, 255, 255}, Pixel{255, 255, 255}}));
}

TEST_F(ImageEffectGL, childrenAreNeverDrawn) {
  key("Image", 0, "quadrants");
  key("Alpha", 0, "1");
  // release() gives up the pointer's ownership, because addChild takes the raw pointer into the
  // effect tree.
  Effect* child = clearType().createEffect("").release();
  child->setDuration(10);
  child->findProperty("Color")->createKey(0, "0 1 1");
  effect->addChild(child);
  frame(1);
  // The child is active at this time, so the red pixel is not owed to a child that was merely out
  // of its time. Drawn, it would have left cyan.
  EXPECT_TRUE(child->isActive());
  EXPECT_EQ(pixelAt(50, 75), (Pixel{255, 0, 0}));
}

TEST_F(ImageEffectGL, anUnchangedFrameSendsOneColourCallOfState) {
  key("Image", 0, "quadrants");
  key("Alpha", 0, "1");
  // Two frames fill the cache: the first frame's clear, before any pass
  // was applied, saves and restores what it touches instead.
  frame(1);
  frame(1);
  // Counting starts only after the cache is warm, so the numbers below belong to the single frame
  // that follows.
  StateCache::resetCallCounts();
  frame(1);
  for (unsigned k = 0; k < unsigned(GLCallKind::COUNT); k++) {
    const GLCallKind kind = GLCallKind(k);
    // Matrix and attribute stack calls are left out of the check. Draw calls are not state and get
    // their own count after the loop.
    if (kind == GLCallKind::MATRIX || kind == GLCallKind::ATTRIBUTE_STACK || kind == GLCallKind::DRAW)
      continue;
    // The frame's clear sends its glClear, but not its unchanged colour.
    const unsigned expected = kind == GLCallKind::COLOR || kind == GLCallKind::CLEAR ? 1u : 0u;
    EXPECT_EQ(StateCache::getCallCount(kind), expected) << StateCache::getCallKindName(kind);
  }
  EXPECT_EQ(StateCache::getCallCount(GLCallKind::DRAW), 10u) << "one quad: begin, 4 texture coordinates, 4 vertices, end";
}

// Each pixel of a 3 by 3 checker covers a third of the window each way;
// nearest sampling of the image at its own size gives every window pixel
// the colour of its cell exactly, with no grey between.
TEST_F(ImageEffectGL, aThreeByThreeCheckerFillsTheCanvasExactly) {
  Ref<kesh::Image> image(new kesh::Image(kesh::RGB888, 3, 3));
  for (unsigned i = 0; i < 9; i++)
    std::fill_n(image->getPixels() + i * 3, 3, i % 2 ? 0 : 255);
  Ref<Texture> checker(Texture::createInstance(*image, Texture::MIPMAPPED, "checker"));
  ASSERT_TRUE(checker);
  key("Image", 0, "checker");
  key("Alpha", 0, "1");
  frame(1);
  std::vector<unsigned char> window(200 * 100 * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, 200, 100, GL_RGB, GL_UNSIGNED_BYTE, window.data());
  int wrong = 0;
  for (int y = 0; y < 100; y++) {
    for (int x = 0; x < 200; x++) {
      // Sampled at the pixel's centre; window rows count from the bottom,
      // image rows from the top.
      const int column = (2 * x + 1) * 3 / 400, row = 2 - (2 * y + 1) * 3 / 200;
      const int expected = (row * 3 + column) % 2 ? 0 : 255;
      const unsigned char* p = window.data() + (y * 200 + x) * 3;
      if (p[0] != expected || p[1] != expected || p[2] != expected)
        wrong++;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(pixelAt(100, 50), (Pixel{255, 255, 255}));
  EXPECT_EQ(pixelAt(100, 83), kBlack);
}

TEST_F(ImageEffectGL, initRefusesAKeyWithoutTexture) {
  ImageEffect direct(imageType(), "");
  EXPECT_TRUE(direct.init());
  direct.findProperty("Image")->createKey(0, "not there");
  EXPECT_FALSE(direct.init());
  // Blend and Opacity come first, listed only once they hold keys.
  ASSERT_EQ(direct.getProperties().size(), 4u);
  EXPECT_FALSE(direct.isPropertyListed(*direct.getProperties()[0]));
  EXPECT_FALSE(direct.isPropertyListed(*direct.getProperties()[1]));
  EXPECT_EQ(direct.getProperties()[2]->getName(), "Image");
  EXPECT_EQ(direct.getProperties()[3]->getName(), "Alpha");
  // One that follows the music is listed too, so its driver is saved and
  // shown.
  direct.getProperties()[1]->setDriver({tovel::show::DriverInput::LEVEL, 1.f});
  EXPECT_TRUE(direct.isPropertyListed(*direct.getProperties()[1]));
}

}  // namespace
