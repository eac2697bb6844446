// "Blend" and "Opacity" on the effects that draw straight into the canvas
// (Text, Scene): over a known background each mode gives its arithmetic,
// grey text edges blend as they do without a blend, and an effect without
// the keys draws and saves as it always did.
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/GL/ShaderProgram.h>
#include <tovel/GL/StateCache.h>
#include <tovel/show/Effect.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/Property.h>
#include <tovel/show/Show.h>
#include <tovel/show/ShowCodec.h>

#include "CurrentRegistry.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "WindowFixture.h"

#include <kesh/FontCodecXML.h>
#include <kesh/ImageCodecPNG.h>
#include <kesh/Model.h>
#include <kesh/ModelCodec.h>
#include <kesh/Ptr.h>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestEffectTypes.h"

namespace {
const bool builtInTypes = test::useBuiltInEffectTypes();
}

using kesh::ColorRGBA;
using tovel::show::Effect;
using tovel::show::Show;

namespace {

using Pixel = test::gl::WindowFixture::Pixel;
const int kWidth = 160, kHeight = 120;
const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf 64";

// A square from -1 to 1 facing the camera, which stands 5 away with a
// field of view of 30 degrees: 45 pixels either side of the middle.
const char* const kSquare =
    "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
    "vn 0 0 1\n"
    "f 1//1 2//1 3//1 4//1\n";

class BlendingGL : public test::gl::WindowFixture {
protected:
  BlendingGL() : WindowFixture(kWidth, kHeight, tovel::Session::RENDERER) { settings.depthBits = 24; }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    registry.make<kesh::FontCodecXML>();
    registry.make<kesh::ImageCodecPNG>();
    registry.make<kesh::ModelCodec>();
    ASSERT_TRUE(registry.addSearchPath<kesh::Model>(kesh::Path(dir.path())));
    dir.write("square.obj", kSquare);
    show = Show::create("");
    ASSERT_TRUE(show);
  }
  void TearDown() override {
    show.reset();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    WindowFixture::TearDown();
  }

  Effect& add(const char* type) {
    Effect* effect = tovel::show::EffectType::find(type)->createEffect("").release();
    effect->setDuration(10);
    show->getRoot().addChild(effect);
    return *effect;
  }
  static void key(Effect& effect, const char* property, const std::string& value, double time = 0) {
    ASSERT_TRUE(effect.findProperty(property)) << property;
    effect.findProperty(property)->createKey(time, value);
  }
  // The background (64, 128, 192) and, over it, a Text or a Scene: a big
  // "H" in (128, 64, 32) or the square, lit.
  Effect& addDrawing(const std::string& type) {
    Effect& beneath = add("Clear screen");
    key(beneath, "Color", "0.250980 0.501961 0.752941");
    Effect& drawing = add(type.c_str());
    if (type == "Text") {
      key(drawing, "Text", "H");
      key(drawing, "Font", kFont);
      key(drawing, "Size", "0.8");
      key(drawing, "Position", "0.25 0.2");
      key(drawing, "Color", "0.501961 0.250980 0.125490");
    } else {
      key(drawing, "Model", "square.obj");
      key(drawing, "Camera position", "0 0 5");
      key(drawing, "Light position", "0 0 5");
      key(drawing, "Field of view", "30");
    }
    return drawing;
  }

  // The show at time t over a black canvas: RGB, bottom row first.
  std::vector<Pixel> frame(double t) {
    show->advanceTo(t);
    tovel::GL::ScreenCanvas canvas;
    canvas.begin();
    canvas.clearColorBuffer(ColorRGBA(0, 0, 0, 1));
    show->getRoot().render();
    canvas.end();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::vector<Pixel> pixels;
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++)
        pixels.push_back(pixelAt(x, y));
    return pixels;
  }

  test::TempDir dir;
  test::CurrentRegistry registry;
  test::LogCapture log;
  kesh::Ptr<Show> show;
};

struct ModeCase {
  const char* mode;
  double (*f)(double s, double d, double a);
};
// s premultiplied, a its alpha, d beneath.
const ModeCase kModes[] = {
    {"normal", [](double s, double d, double a) { return s + d * (1 - a); }},
    {"add", [](double s, double d, double) { return std::min(1.0, s + d); }},
    {"multiply", [](double s, double d, double a) { return s * d + d * (1 - a); }},
    {"screen", [](double s, double d, double) { return s + d * (1 - s); }},
};

class BlendingModes : public BlendingGL, public ::testing::WithParamInterface<const char*> {};

// Without a blend the drawing covers the background where it is opaque:
// that colour, and the background where it is not, are the two terms of
// each mode's sum.
TEST_P(BlendingModes, eachModeAndHalfOpacityIsItsArithmeticOverTheBackground) {
  const std::string type = GetParam();
  Effect& drawing = addDrawing(type);
  const std::vector<Pixel> plain = frame(0);
  const Pixel beneath = plain[0];
  EXPECT_EQ(beneath, (Pixel{64, 128, 192}));
  // Where the drawing is whole: the text's colour, the square's lit one
  // in the middle.
  std::vector<std::size_t> inside;
  for (std::size_t i = 0; i < plain.size(); i++) {
    const int x = int(i) % kWidth, y = int(i) / kWidth;
    if (type == "Text" ? plain[i] == Pixel{128, 64, 32} : std::abs(x - 80) < 30 && std::abs(y - 60) < 30)
      inside.push_back(i);
  }
  ASSERT_GT(inside.size(), 100u);
  for (std::size_t i : inside)
    ASSERT_NE(plain[i], beneath);

  double time = 0;
  for (const ModeCase& mode : kModes) {
    for (double opacity : {1.0, 0.5}) {
      const std::string what = type + " " + mode.mode + " at " + std::to_string(opacity);
      time += 0.1;
      key(drawing, "Blend", mode.mode, time);
      key(drawing, "Opacity", std::to_string(opacity), time);
      const std::vector<Pixel> blended = frame(time);
      for (std::size_t i : {inside.front(), inside[inside.size() / 2], inside.back()}) {
        for (std::size_t c = 0; c < 3; c++) {
          const double s = plain[i][c] / 255.0 * opacity;
          const int expected = int(std::lround(255.0 * mode.f(s, beneath[c] / 255.0, opacity)));
          EXPECT_NEAR(blended[i][c], expected, 2) << what << " at pixel " << i << " channel " << c;
        }
      }
      EXPECT_EQ(blended[0], beneath) << what;
    }
  }
  EXPECT_TRUE(log.entries().empty()) << log.texts().front();
}

INSTANTIATE_TEST_SUITE_P(, BlendingModes, ::testing::Values("Text", "Scene"),
                         [](const auto& info) { return std::string(info.param); });

// The text's grey edges and its "Alpha" come into the target premultiplied:
// blended normally at full opacity, every pixel is the one drawn without a
// blend, where the alpha would otherwise count twice.
TEST_F(BlendingGL, textBlendedNormallyLooksAsWithoutABlendEdgesIncluded) {
  Effect& text = addDrawing("Text");
  key(text, "Alpha", "0.6");
  const std::vector<Pixel> plain = frame(0);
  unsigned grey = 0;
  for (const Pixel& p : plain)
    grey += p != plain[0] && p[0] > plain[0][0] + 8;
  EXPECT_GT(grey, 200u);
  key(text, "Blend", "normal", 0.1);
  const std::vector<Pixel> blended = frame(0.1);
  int worst = 0;
  for (std::size_t i = 0; i < plain.size(); i++)
    for (std::size_t c = 0; c < 3; c++)
      worst = std::max(worst, std::abs(plain[i][c] - blended[i][c]));
  EXPECT_LE(worst, 2);
  EXPECT_TRUE(log.entries().empty()) << log.texts().front();
}

// Without the keys a Text draws as it always has (its colour at its Alpha
// over what lies beneath), lists neither property, and its show saves
// without them; a key makes the property listed and saved.
TEST_F(BlendingGL, withoutTheKeysNothingChangesAndAKeyIsSaved) {
  for (const char* type : {"Text", "Scene"}) {
    SCOPED_TRACE(type);
    show = Show::create("");
    Effect& drawing = addDrawing(type);
    for (const char* name : {"Blend", "Opacity"}) {
      ASSERT_TRUE(drawing.findProperty(name));
      EXPECT_FALSE(drawing.isPropertyListed(*drawing.findProperty(name)));
    }
    tovel::show::ShowCodec codec;
    const std::string path = dir.path() + "/plain.show";
    ASSERT_TRUE(codec.write(kesh::Path(path), *show));
    const std::string saved = test::readFile(path);
    EXPECT_EQ(saved.find("Blend"), std::string::npos);
    EXPECT_EQ(saved.find("Opacity"), std::string::npos);
    kesh::Ptr<Show> read = codec.read(kesh::Path(path), "");
    ASSERT_TRUE(read);
    ASSERT_TRUE(codec.write(kesh::Path(path), *read));
    EXPECT_EQ(test::readFile(path), saved);

    key(drawing, "Opacity", "0.5");
    EXPECT_TRUE(drawing.isPropertyListed(*drawing.findProperty("Opacity")));
    EXPECT_FALSE(drawing.isPropertyListed(*drawing.findProperty("Blend")));
    ASSERT_TRUE(codec.write(kesh::Path(path), *show));
    EXPECT_NE(test::readFile(path).find(R"(<property name="Opacity" >)"), std::string::npos) << test::readFile(path);
    // Opacity without a blend changes nothing.
    if (std::string(type) == "Text") {
      key(drawing, "Alpha", "0.5");
      const std::vector<Pixel> pixels = frame(0);
      bool found = false;
      // (128, 64, 32) at 0.5 over (64, 128, 192): the same sum as ever.
      for (const Pixel& p : pixels)
        found = found || p == Pixel{96, 96, 112};
      EXPECT_TRUE(found);
    }
  }
  EXPECT_TRUE(log.entries().empty()) << log.texts().front();
}

}  // namespace

namespace {

// A blended drawing keeps its target and its program from frame to frame:
// a frame like the last sends the same calls and sets up no texture again.
TEST_F(BlendingGL, blendedDrawingsMakeNoTexturePerFrame) {
  for (const char* type : {"Text", "Scene"}) {
    SCOPED_TRACE(type);
    show = Show::create("");
    Effect& drawing = addDrawing(type);
    key(drawing, "Blend", "screen");
    key(drawing, "Opacity", "0.5");
    frame(0);
    frame(0.1);
    tovel::GL::StateCache::resetCallCounts();
    frame(0.2);
    const auto calls = tovel::GL::StateCache::getCallCount();
    tovel::GL::StateCache::resetCallCounts();
    frame(0.3);
    EXPECT_EQ(tovel::GL::StateCache::getCallCount(), calls);
    EXPECT_EQ(tovel::GL::StateCache::getCallCount(tovel::GL::GLCallKind::TEXTURE_PARAMETER), 0u);
  }
  // Nor a program: the text's premultiplying one lives from frame to frame.
  show = Show::create("");
  Effect& text = addDrawing("Text");
  key(text, "Blend", "add");
  frame(0);
  tovel::GL::ShaderProgram* program = tovel::GL::ShaderProgram::find("Text effect premultiplied");
  ASSERT_TRUE(program);
  frame(0.1);
  EXPECT_EQ(tovel::GL::ShaderProgram::find("Text effect premultiplied"), program);
}

}  // namespace
