// Layers, shader inputs, feedback and blends drawing into a real window:
// the pixels that come out are the arithmetic the keys ask for.
#include <tovel/GL/Context.h>
#include <tovel/GL/Renderer.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/GL/Shader.h>
#include <tovel/GL/ShaderCodec.h>
#include <tovel/GL/StateCache.h>
#include <tovel/GL/Texture.h>
#include <tovel/show/Effect.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/LayerEffect.h>
#include <tovel/show/Property.h>
#include <tovel/show/Show.h>

#include "CurrentRegistry.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "WindowFixture.h"

#include <kesh/Image.h>
#include <kesh/Ptr.h>
#include <kesh/Ref.h>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestEffectTypes.h"

namespace {
// Each test builds a small tree of effects under a show's root, writes the fragment programs they
// name into a temporary directory, advances the show to a time and reads back pixels of the
// window. Keys pick the programs, inputs, blends and sizes, so an expected colour can be worked
// out by hand from the keys and the program text. A layer's children draw into a texture of its
// own, which a shader effect elsewhere in the tree reads by the layer's name. Programs must be on
// disk before the effect that names them is added. Most tests end by checking that the log stayed
// empty, as a program or key that failed would leave an entry.
const bool builtInTypes = test::useBuiltInEffectTypes();
}

using kesh::ColorRGBA;
using kesh::Ptr;
using kesh::Ref;
using tovel::GL::ScreenCanvas;
using tovel::show::Effect;
using tovel::show::Show;

namespace {

using Pixel = test::gl::WindowFixture::Pixel;
// Both sides stay below 256, so a program can write the canvas size into a colour channel as size
// / 255 and the test reads it back as the number itself.
const int kWidth = 160, kHeight = 120;

// Red in the 64 by 64 pixels at the bottom left, nothing elsewhere.
const char* const kSquare =
    "void main() {\n"
    "  if (gl_FragCoord.x > 64.0 || gl_FragCoord.y > 64.0) discard;\n"
    "  gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);\n"
    "}\n";
// Dividing by the resolution turns window pixels into texture coordinates, so an input of the
// canvas's size is read pixel for pixel. Alpha is set to 1 whatever the input held.
const char* const kInvert =
    "uniform sampler2D iChannel0;\n"
    "uniform vec2 resolution;\n"
    "void main() {\n"
    "  vec4 c = texture2D(iChannel0, gl_FragCoord.xy / resolution);\n"
    "  gl_FragColor = vec4(1.0 - c.rgb, 1.0);\n"
    "}\n";
// Copies its input as it is.
const char* const kCopy =
    "uniform sampler2D iChannel0;\n"
    "uniform vec2 resolution;\n"
    "void main() { gl_FragColor = texture2D(iChannel0, gl_FragCoord.xy / resolution); }\n";
// White at its first frame, then half of what it drew before.
const char* const kDecay =
    "void mainImage(out vec4 color, in vec2 position) {\n"
    "  vec4 before = texture(iChannel0, position / iResolution.xy);\n"
    "  color = iFrame == 0 ? vec4(1.0) : vec4(before.rgb * 0.5, 1.0);\n"
    "}\n";
// One step of 1/255 more than what the input held.
const char* const kStep =
    "void mainImage(out vec4 color, in vec2 position) {\n"
    "  color = vec4(texture(iChannel0, position / iResolution.xy).rgb + 1.0 / 255.0, 1.0);\n"
    "}\n";
// A colour and an alpha given as keys, premultiplied.
const char* const kPaint =
    "uniform vec3 paint;\n"
    "uniform float cover;\n"
    "void main() { gl_FragColor = vec4(paint * cover, cover); }\n";

// Holds the window, the shader search path and one show for a test. Effects and textures use the
// window's GL context, so they have to go before the base class tears it down.
class LayerEffectGL : public test::gl::WindowFixture {
protected:
  // The settings are changed in the constructor because gtest runs it before SetUp, where the base
  // class uses them.
  LayerEffectGL() : WindowFixture(kWidth, kHeight, tovel::Session::RENDERER) { settings.depthBits = 24; }

  void SetUp() override {
    // A fatal failure inside the base SetUp returns from that function alone; this wrapper stops
    // here too, before anything touches a missing context.
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    registry.make<tovel::GL::FragmentShaderCodec>();
    // Programs are found by bare name in the temporary directory: a key "square" loads
    // square.frag.
    ASSERT_TRUE(registry.addSearchPath<tovel::GL::FragmentShader>(kesh::Path(dir.path())));
    show = Show::create("");
    ASSERT_TRUE(show);
  }
  void TearDown() override {
    // The show goes first, while the textures its keys name and the context still exist. Leaving
    // this to the members' destructors would run it after WindowFixture::TearDown.
    show.reset();
    textures.clear();
    // Checked after the releases, so that a GL error raised while freeing resources fails the test
    // as well.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    WindowFixture::TearDown();
  }

  // A new effect of the type, lasting ten seconds from 0, under `parent`
  // (the show's root when null).
  Effect& add(const char* type, const std::string& name = std::string(), Effect* parent = nullptr) {
    // The smart pointer gives up ownership here and the parent in the tree takes the effect over.
    // Tests that delete an effect early rely on its destructor to leave the parent, since the next
    // frame walks the same tree.
    Effect* effect = tovel::show::EffectType::find(type)->createEffect(name).release();
    // Frames are drawn between 0 and 0.4 s, well inside these ten seconds, so an effect is not
    // missing from a picture because its time has run out.
    effect->setDuration(10);
    (parent ? *parent : show->getRoot()).addChild(effect);
    return *effect;
  }
  Effect& addShader(const std::string& program, Effect* parent = nullptr) {
    Effect& effect = add("Shader", "", parent);
    // The program is keyed before anything else because the inputs it declares, such as "paint" or
    // "iChannel0", are then looked up as properties of the effect.
    key(effect, "Program", program);
    return effect;
  }
  // ASSERT needs a function returning void, and it leaves only this helper: after an unknown
  // property name the test goes on without the key.
  static void key(Effect& effect, const char* property, const std::string& value, double time = 0) {
    ASSERT_TRUE(effect.findProperty(property)) << property;
    effect.findProperty(property)->createKey(time, value);
  }

  // The show at time t, as the player draws it, over a black canvas.
  void frame(double t) {
    // Time moves before the canvas opens; render() takes no time and draws the state that
    // advanceTo left.
    show->advanceTo(t);
    ScreenCanvas canvas;
    canvas.begin();
    // Clearing to black gives each frame a known ground, so colours from the frame before cannot
    // leak into the pixels tested.
    canvas.clearColorBuffer(ColorRGBA(0, 0, 0, 1));
    show->getRoot().render();
    canvas.end();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }

  test::TempDir dir;
  test::CurrentRegistry registry;
  test::LogCapture log;
  std::vector<Ref<tovel::GL::Texture>> textures;
  Ptr<Show> show;
};

// The tolerance is in steps of 1/255 per channel and allows for rounding in 8-bit targets; 0 asks
// for the exact colour.
void expectNear(const Pixel& got, const Pixel& expected, int tolerance, const std::string& what) {
  for (int c = 0; c < 3; c++)
    EXPECT_NEAR(got[std::size_t(c)], expected[std::size_t(c)], tolerance) << what << " channel " << c;
}

}  // namespace

TEST_F(LayerEffectGL, aRedSquareInALayerReadByAnInvertShaderComesOutCyan) {
  dir.write("square.frag", kSquare);
  dir.write("invert.frag", kInvert);
  Effect& layer = add("Layer", "picture");
  key(layer, "Blend", "none");
  Effect& clear = add("Clear screen", "", &layer);
  key(clear, "Color", "0.25 0.5 0.75");
  addShader("square", &layer);
  Effect& invert = addShader("invert");
  key(invert, "iChannel0", "picture");
  for (double t : {0.0, 0.1}) {
    frame(t);
    EXPECT_EQ(pixelAt(10, 10), (Pixel{0, 255, 255}));
    EXPECT_EQ(pixelAt(60, 60), (Pixel{0, 255, 255}));
    expectNear(pixelAt(100, 10), Pixel{191, 128, 64}, 1, "beside the square");
    expectNear(pixelAt(10, 100), Pixel{191, 128, 64}, 1, "above the square");
  }
  // Drawn into the canvas instead, the layer shows its children as they are.
  key(layer, "Blend", "normal", 0.15);
  // An empty program from 0.15 s takes the invert shader out of the picture; otherwise it would
  // cover the layer, which now draws into the canvas itself.
  key(invert, "Program", "", 0.15);
  frame(0.2);
  EXPECT_EQ(pixelAt(10, 10), (Pixel{255, 0, 0}));
  expectNear(pixelAt(100, 10), Pixel{64, 128, 191}, 1, "the layer's clear colour");
  EXPECT_TRUE(log.entries().empty());
}

TEST_F(LayerEffectGL, layersSizeAndFormatFollowTheirKeys) {
  dir.write("size.frag",
            "uniform vec2 resolution;\n"
            "void main() { gl_FragColor = vec4(resolution / 255.0, 0.0, 1.0); }\n");
  // Twice the colour a layer holds: 1 where it kept 0.5, clamped where
  // it kept 2.
  dir.write("bright.frag", "void main() { gl_FragColor = vec4(2.0, 0.5, 0.0, 1.0); }\n");
  dir.write("quarter.frag",
            "uniform sampler2D iChannel0;\n"
            "void main() { gl_FragColor = texture2D(iChannel0, vec2(0.5)) * 0.25; }\n");
  struct Case {
    const char* size;
    Pixel expected;
  };
  // The program writes its resolution as a colour, so the expected pixel is the layer's size:
  // empty means the canvas's 160 by 120, "0.5" half of it, "32x16" those pixels. "2" gives 320 by
  // 240, where red clamps to 255.
  const Case cases[] = {{"", {160, 120, 0}}, {"0.5", {80, 60, 0}}, {"32x16", {32, 16, 0}}, {"2", {255, 240, 0}}};
  for (const Case& c : cases) {
    Effect& layer = add("Layer");
    if (*c.size)
      key(layer, "Size", c.size);
    addShader("size", &layer);
    frame(0);
    expectNear(pixelAt(80, 60), c.expected, 0, std::string("size ") + c.size);
    // Removed so that the next size is drawn alone, not over this layer.
    delete &layer;
  }
  for (const char* format : {"rgba8", "rgba16f"}) {
    Effect& layer = add("Layer", format);
    key(layer, "Blend", "none");
    key(layer, "Format", format);
    addShader("bright", &layer);
    Effect& reader = addShader("quarter");
    key(reader, "iChannel0", format);
    frame(0);
    // The layer is given 2.0 in red and the reader takes a quarter. rgba8 clamps to 1, giving 0.25
    // or 64; rgba16f keeps 2, giving 0.5 or 128. Green is 0.5 * 0.25 in both, which is 32.
    const int red = std::string(format) == "rgba16f" ? 128 : 64;
    expectNear(pixelAt(80, 60), Pixel{red, 32, 0}, 1, format);
    // The reader goes before the layer it reads, so no effect is left with an input whose layer is
    // gone.
    delete &reader;
    delete &layer;
  }
  EXPECT_TRUE(log.entries().empty());
}

// "previous" hands the shader its own last frame. The expected values run 255, 128, 64, 32 and so
// on down to 1 at n = 8; a tolerance of 1 covers the halves that round either way.
TEST_F(LayerEffectGL, feedbackHalvesAWhiteFrameEachFrame) {
  dir.write("decay.frag", kDecay);
  Effect& decay = addShader("decay");
  key(decay, "iChannel0", "previous");
  EXPECT_TRUE(decay.readsEarlierFrames());
  for (int n = 0; n < 9; n++) {
    frame(n / 30.0);
    const int expected = int(std::lround(255.0 * std::pow(0.5, n)));
    expectNear(pixelAt(80, 60), Pixel{expected, expected, expected}, 1, "frame " + std::to_string(n));
    // The same time drawn again (a paused preview) draws the same frame.
    frame(n / 30.0);
    expectNear(pixelAt(80, 60), Pixel{expected, expected, expected}, 1, "again " + std::to_string(n));
  }
  // Back to the start: the effect restarts from clear.
  frame(0);
  // White can only come from the program's iFrame == 0 branch, so going back in time has to reset
  // the frame count, not just the stored picture.
  EXPECT_EQ(pixelAt(80, 60), (Pixel{255, 255, 255}));
  frame(1 / 30.0);
  expectNear(pixelAt(80, 60), Pixel{128, 128, 128}, 1, "after the restart");
  EXPECT_TRUE(log.entries().empty());
}

// Whether a layer reads this frame or the last depends on drawing order. B comes before C, so B
// sees C's last frame while C sees the B just drawn: B = 1, C = 2 at the first frame, then B = 3,
// C = 4. A step of exactly 1/255 fits an 8-bit channel, so counting loses nothing and the sums can
// be compared without tolerance.
TEST_F(LayerEffectGL, buffersReadThemselvesAndEachOtherFrameAfterFrame) {
  dir.write("step.frag", kStep);
  dir.write("copy.frag", kCopy);
  // Buffer A adds a step to its own previous frame.
  Effect& a = add("Layer", "Buffer A");
  key(a, "Blend", "none");
  Effect& aShader = addShader("step", &a);
  key(aShader, "iChannel0", "Buffer A");
  EXPECT_TRUE(aShader.readsEarlierFrames());
  // Buffer B adds a step to C's previous frame (C is drawn after it), and
  // C adds one to B's frame of this time: C holds 2n steps at frame n.
  Effect& b = add("Layer", "Buffer B");
  key(b, "Blend", "none");
  Effect& bShader = addShader("step", &b);
  key(bShader, "iChannel0", "Buffer C");
  Effect& c = add("Layer", "Buffer C");
  key(c, "Blend", "none");
  Effect& cShader = addShader("step", &c);
  key(cShader, "iChannel0", "Buffer B");
  // B is drawn before C in the same frame, so this input needs no picture kept from earlier.
  EXPECT_FALSE(cShader.readsEarlierFrames());
  Effect& showA = addShader("copy");
  key(showA, "iChannel0", "Buffer A");
  Effect& showC = addShader("copy");
  key(showC, "iChannel0", "Buffer C");
  key(showC, "Blend", "add");
  // Starting at 1 makes n the number of frames drawn so far: at n = 20, A holds 20 steps and C 40,
  // and "add" shows 60.
  for (int n = 1; n <= 20; n++) {
    frame(n / 60.0);
    // A's n steps plus C's 2n.
    const int expected = 3 * n;
    EXPECT_EQ(pixelAt(80, 60)[0], expected) << "frame " << n;
  }
  EXPECT_TRUE(log.entries().empty());
}

// Each mode runs twice, once with the alpha in the shader's own output and once with an opaque
// output faded by Opacity. For red under "normal" the first gives 128 + 64 * (127 / 255), about
// 160; the second first scales 128 to 64 and gives about 96.
TEST_F(LayerEffectGL, eachBlendModeIsItsArithmeticOnKnownColours) {
  dir.write("paint.frag", kPaint);
  // Beneath: (64, 128, 192). Above: (128, 64, 32) premultiplied at alpha
  // 128, then opaque at opacity 0.5.
  const double d[3] = {64 / 255.0, 128 / 255.0, 192 / 255.0};
  const double s[3] = {128 / 255.0, 64 / 255.0, 32 / 255.0};
  const double a = 128 / 255.0;
  struct Case {
    const char* mode;
    // The parameters hide the arrays and the constant of the same names outside. The lambdas
    // capture nothing, which is what lets them convert to this plain function pointer.
    double (*f)(double s, double d, double a);
  };
  const Case cases[] = {
      {"normal", [](double s, double d, double a) { return s + d * (1 - a); }},
      {"add", [](double s, double d, double) { return std::min(1.0, s + d); }},
      {"multiply", [](double s, double d, double a) { return s * d + d * (1 - a); }},
      {"screen", [](double s, double d, double) { return s + d * (1 - s); }},
  };
  for (const Case& c : cases) {
    for (bool throughOpacity : {false, true}) {
      Effect& beneath = add("Clear screen");
      key(beneath, "Color", "0.250980 0.501961 0.752941");
      Effect& above = addShader("paint");
      key(above, "Blend", c.mode);
      // With a cover of 0.501961 the program multiplies the colour itself, so 1 0.5 0.25 comes out
      // as (128, 64, 32). With a cover of 1 that colour is keyed directly and Opacity does the
      // scaling.
      key(above, "paint", throughOpacity ? "0.501961 0.250980 0.125490" : "1 0.5 0.25");
      key(above, "cover", throughOpacity ? "1" : "0.501961");
      if (throughOpacity)
        key(above, "Opacity", "0.501961");
      frame(0);
      Pixel expected;
      // At opacity o an opaque colour p counts as p o at alpha o.
      for (int i = 0; i < 3; i++)
        expected[std::size_t(i)] = int(std::lround(255.0 * c.f(throughOpacity ? s[i] * a : s[i], d[i], a)));
      expectNear(pixelAt(80, 60), expected, 2, std::string(c.mode) + (throughOpacity ? " through opacity" : ""));
      delete &above;
      delete &beneath;
    }
  }
  EXPECT_TRUE(log.entries().empty());
}

TEST_F(LayerEffectGL, anImageWithABlendIsTransparentAndOneWithoutStillDarkens) {
  // Top half red and opaque, bottom half green and wholly transparent.
  Ref<kesh::Image> image(new kesh::Image(kesh::RGBA8888, 2, 2));
  const unsigned char pixels[] = {255, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0};
  std::copy(std::begin(pixels), std::end(pixels), image->getPixels());
  // The reference is kept in the fixture so that the texture lives through the frames that look it
  // up as "halves", and is released while the context still exists.
  textures.emplace_back(tovel::GL::Texture::createInstance(*image, tovel::GL::Texture::MIPMAPPED, "halves"));
  Effect& blue = add("Clear screen");
  key(blue, "Color", "0 0 1");
  Effect& picture = add("Image");
  key(picture, "Image", "halves");
  key(picture, "Alpha", "0.5");
  // Without a blend: darkened towards black over everything, alpha or not.
  frame(0);
  // Window rows count from the bottom, so y = 90 samples the image's top row and y = 30 its bottom
  // row. Green shows at half strength there although its alpha is 0.
  expectNear(pixelAt(80, 90), Pixel{128, 0, 0}, 1, "darkened red");
  expectNear(pixelAt(80, 30), Pixel{0, 128, 0}, 1, "darkened green");
  key(picture, "Blend", "normal");
  key(picture, "Opacity", "0.5");
  frame(0.1);
  // One half is applied, not two: Alpha and Opacity are both 0.5, and a quarter of red over three
  // quarters of blue would read about (64, 0, 191).
  expectNear(pixelAt(80, 90), Pixel{128, 0, 128}, 1, "half red, half blue");
  EXPECT_EQ(pixelAt(80, 30), (Pixel{0, 0, 255}));
  EXPECT_TRUE(log.entries().empty());
}

// A layer swaps between two textures, so the same one comes back every second frame. The first two
// frames make both and fill the state cache; after that, frames at the same place in the cycle
// have to send the same number of calls.
TEST_F(LayerEffectGL, aLayerAllocatesNothingAndSendsNoUnchangedStatePerFrame) {
  dir.write("square.frag", kSquare);
  Effect& layer = add("Layer", "picture");
  addShader("square", &layer);
  // Asked again after each frame, since the layer's output changes with every swap. The cast holds
  // because the "Layer" type creates LayerEffects.
  auto output = [&] { return static_cast<tovel::show::LayerEffect&>(layer).getOutput(); };
  frame(0);
  tovel::GL::Texture* first = output();
  frame(0.1);
  tovel::GL::Texture* second = output();
  EXPECT_NE(first, second);
  tovel::GL::StateCache::resetCallCounts();
  frame(0.2);
  const auto calls = tovel::GL::StateCache::getCallCount();
  EXPECT_EQ(output(), first);
  frame(0.3);
  EXPECT_EQ(output(), second);
  tovel::GL::StateCache::resetCallCounts();
  frame(0.4);
  // 0.4 is compared with 0.2, not 0.3, because both draw into the first texture.
  EXPECT_EQ(tovel::GL::StateCache::getCallCount(), calls);
  EXPECT_EQ(tovel::GL::StateCache::getCallCount(tovel::GL::GLCallKind::TEXTURE_PARAMETER), 0u);
}

TEST_F(LayerEffectGL, sandboxProgramsCompileUnchangedWithPrecisionAndBuiltInConstants) {
  dir.write("sandbox.frag",
            "#ifdef GL_ES\n"
            "precision mediump float;\n"
            "#endif\n"
            "precision highp float;\n"
            "uniform float time;\n"
            "uniform vec2 resolution;\n"
            "uniform vec2 mouse;\n"
            "const float half_ = sin(0.5235987756);\n"
            "void main() {\n"
            "  gl_FragColor = vec4(half_, mouse.x, gl_FragCoord.x / resolution.x, 1.0);\n"
            "}\n");
  Effect& effect = addShader("sandbox");
  Show::Pointer pointer;
  pointer.x = 0.25f;
  show->setPointer(pointer);
  frame(0);
  // Red is sin(pi / 6) = 0.5, or 128; green is the pointer's 0.25, or 64; blue is 80.5 / 160 at
  // this pixel's centre, or 128.
  expectNear(pixelAt(80, 60), Pixel{128, 64, 128}, 1, "the middle");
  // Built-in inputs are fed, never keyed.
  for (const char* builtIn : {"time", "resolution", "mouse"})
    EXPECT_FALSE(effect.findProperty(builtIn)) << builtIn;
  EXPECT_TRUE(log.entries().empty());
}

TEST_F(LayerEffectGL, mainImageProgramsGetTheirInputsAndTheCommonText) {
  dir.write("common.frag", "vec3 shade(vec2 uv) { return vec3(uv, 0.5); }\n");
  dir.write("image.frag",
            "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
            "  vec2 uv = fragCoord / iResolution.xy;\n"
            "  fragColor = vec4(shade(uv), 1.0);\n"
            "  if (fragCoord.y < 10.0) fragColor = vec4(iMouse.xy / iResolution.xy, iResolution.z, 1.0);\n"
            "}\n");
  Effect& effect = addShader("image");
  EXPECT_TRUE(effect.isPropertyListed(*effect.findProperty("Common")));
  // The program calls shade(), which only the Common text defines. It is keyed after the program
  // but before the first frame, and the empty log below shows that the gap between the two keys is
  // not reported.
  key(effect, "Common", "common");
  Show::Pointer pointer;
  pointer.x = 0.5f, pointer.y = 0.25f;
  pointer.down = true;
  show->setPointer(pointer);
  frame(0);
  // At the pixel's centre uv is (40.5 / 160, 60.5 / 120), about (65, 129) in 255ths, and shade()
  // adds 0.5 for blue.
  expectNear(pixelAt(40, 60), Pixel{65, 128, 128}, 1, "the Common text's colour");
  // iMouse is in pixels while the show's pointer is a fraction of the canvas: (0.5, 0.25) becomes
  // (80, 30), and dividing by the resolution gives the fractions back as 128 and 64. Blue is
  // iResolution.z, which is 1.
  expectNear(pixelAt(40, 5), Pixel{128, 64, 255}, 1, "the pointer");
  for (const char* builtIn : {"iTime", "iResolution", "iMouse", "iFrame"})
    EXPECT_FALSE(effect.findProperty(builtIn)) << builtIn;
  EXPECT_TRUE(log.entries().empty());

  // A mistake names the program's file and its own line.
  dir.write("mistake.frag",
            "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
            "  fragColor = vec4(1.0);\n"
            "  fragColor = nothing;\n"
            "}\n");
  addShader("mistake");
  frame(0.1);
  // A fatal check, because the next line indexes the first entry. The reported line has to count
  // from the start of the program's own file, without the text put before it for compiling.
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_NE(log.entries()[0].text.find("mistake.frag:3"), std::string::npos) << log.entries()[0].text;
}

TEST_F(LayerEffectGL, inputsReadTheCanvasBeneathWithTheirFilterAndWrap) {
  dir.write("invert.frag", kInvert);
  // Twice across the canvas: the right half samples past the edge.
  dir.write("twice.frag",
            "uniform sampler2D iChannel0;\n"
            "uniform vec2 resolution;\n"
            "void main() { gl_FragColor = texture2D(iChannel0, 2.0 * gl_FragCoord.xy / resolution); }\n");
  Effect& beneath = add("Clear screen");
  key(beneath, "Color", "1 0 0");
  Effect& invert = addShader("invert");
  // "canvas" names no effect: it reads what has been drawn beneath so far, here the red clear,
  // which inverts to cyan.
  key(invert, "iChannel0", "canvas");
  frame(0);
  EXPECT_EQ(pixelAt(80, 60), (Pixel{0, 255, 255}));
  delete &invert;

  // A layer green on its left half, blue on its right, read twice over.
  dir.write("halves.frag",
            "uniform vec2 resolution;\n"
            "void main() { gl_FragColor = gl_FragCoord.x < resolution.x / 2.0 ? vec4(0, 1, 0, 1) : vec4(0, 0, 1, 1); }\n");
  Effect& layer = add("Layer", "halves");
  key(layer, "Blend", "none");
  addShader("halves", &layer);
  Effect& twice = addShader("twice");
  key(twice, "iChannel0", "halves");
  // Nearest sampling keeps the border between green and blue sharp, so exact colours can be
  // compared.
  key(twice, "iChannel0 filter", "nearest");
  frame(0.1);
  // Clamped, the right half of the canvas shows the layer's right edge.
  EXPECT_EQ(pixelAt(20, 10), (Pixel{0, 255, 0}));
  EXPECT_EQ(pixelAt(60, 10), (Pixel{0, 0, 255}));
  EXPECT_EQ(pixelAt(100, 10), (Pixel{0, 0, 255}));
  EXPECT_EQ(pixelAt(140, 10), (Pixel{0, 0, 255}));
  // At x = 100 the shader samples at 2 * 100.5 / 160 = 1.256. Clamped, that is the blue right
  // edge; repeated, it is 0.256, in the green half. x = 140 samples at 1.756 and is blue either
  // way.
  key(twice, "iChannel0 wrap", "repeat");
  frame(0.2);
  EXPECT_EQ(pixelAt(100, 10), (Pixel{0, 255, 0}));
  EXPECT_EQ(pixelAt(140, 10), (Pixel{0, 0, 255}));
  // Mipmapped, the far minified layer averages both halves.
  dir.write("small.frag",
            "uniform sampler2D iChannel0;\n"
            "uniform vec2 resolution;\n"
            "void main() { gl_FragColor = texture2D(iChannel0, vec2(0.5), 20.0); }\n");
  Effect& small = addShader("small");
  key(small, "iChannel0", "halves");
  // The program's third texture argument biases the level by 20, far past the last one, so the 1
  // by 1 level is read: half green and half blue, (0, 128, 128).
  key(small, "iChannel0 filter", "mipmap");
  frame(0.3);
  expectNear(pixelAt(80, 60), Pixel{0, 128, 128}, 2, "the last level");
  EXPECT_TRUE(log.entries().empty());
}

TEST_F(LayerEffectGL, keysThatNameNothingAreLoggedOnceAndFallBack) {
  dir.write("square.frag", kSquare);
  dir.write("copy.frag", kCopy);
  Effect& layer = add("Layer", "picture");
  key(layer, "Size", "huge");
  key(layer, "Blend", "glow");
  // Named by hand so that an input can ask for it: the name exists but belongs to a shader, a
  // different mistake from a name found nowhere.
  Effect& square = add("Shader", "square", &layer);
  key(square, "Program", "square");
  Effect& reader = addShader("copy");
  key(reader, "iChannel0", "square");
  key(reader, "Blend", "add");
  Effect& lost = addShader("copy");
  key(lost, "iChannel0", "nowhere");
  key(lost, "Blend", "sideways");
  // Three frames are drawn so that a message repeated per frame would show up as extra entries in
  // the list below.
  for (double t : {0.0, 0.1, 0.2}) {
    frame(t);
    // The layer at the canvas's size, blended normally; the readers read
    // transparent black.
    EXPECT_EQ(pixelAt(10, 10), (Pixel{255, 0, 0}));
    EXPECT_EQ(pixelAt(100, 100), (Pixel{0, 0, 0}));
  }
  std::vector<std::string> texts;
  for (const auto& entry : log.entries())
    texts.push_back(entry.text);
  // The whole list is compared, so order counts too: the layer's keys come first, then each reader
  // in turn. An unknown name is looked for among layers and then images, which is why "nowhere"
  // leaves two entries. The readers were added without a name, so the test asks each for the one
  // it has.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Layer picture: Size huge is not understood; the default is used",
                       "Layer picture: Blend glow is not understood; the default is used",
                       "Effect " + reader.getName() + ": iChannel0 reads nothing: effect square is no layer",
                       "Effect " + lost.getName() + ": Blend sideways is not understood; none is used",
                       "Cannot find image nowhere for texture",
                       "Effect " + lost.getName() + ": iChannel0 reads nothing: no layer or image is named nowhere",
                   }));
}
