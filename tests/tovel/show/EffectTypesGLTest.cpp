// The effect types "Shader", "Scene" and "Text" drawing into a real
// window: what their keys say is where and how the pixels come out.
#include <tovel/GL/Context.h>
#include <tovel/GL/Renderer.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/GL/Shader.h>
#include <tovel/GL/ShaderCodec.h>
#include <tovel/GL/ShaderProgram.h>
#include <tovel/render/Font.h>
#include <tovel/render/Mesh.h>
#include <tovel/render/Style.h>
#include <tovel/show/Effect.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/Property.h>
#include <tovel/show/Show.h>

#include "CurrentRegistry.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "WindowFixture.h"

#include <kesh/Font.h>
#include <kesh/Image.h>
#include <kesh/Mesh.h>
#include <kesh/Ptr.h>
#include <kesh/Ref.h>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestEffectTypes.h"

namespace {
const bool builtInTypes = test::useBuiltInEffectTypes();
}

using kesh::ColorRGBA;
using kesh::Ptr;
using kesh::Ref;
using tovel::GL::Renderer;
using tovel::GL::ScreenCanvas;
using tovel::show::Effect;
using tovel::show::Show;

namespace {

using Pixel = test::gl::WindowFixture::Pixel;
const int kWidth = 160, kHeight = 120;

// A program whose colour is its uniforms.
const char* const kTint = "uniform vec3 tint;\nuniform float gain; // range 0 2\n"
                          "void main() { gl_FragColor = vec4(tint * gain, 1.0); }\n";
// The inputs every shader effect gets, as colours: red grows across the
// canvas, green is the local time in tenths, blue the beat in eighths.
const char* const kInputs = "uniform vec2 resolution;\nuniform float time;\nuniform float beat;\n"
                            "void main() { gl_FragColor = vec4(gl_FragCoord.x / resolution.x, time / 10.0,"
                            " beat / 8.0, 1.0); }\n";

class EffectTypesGL : public test::gl::WindowFixture {
protected:
  EffectTypesGL() : WindowFixture(kWidth, kHeight, tovel::Session::RENDERER) { settings.depthBits = 24; }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    registry.make<tovel::GL::FragmentShaderCodec>();
    ASSERT_TRUE(registry.addSearchPath<tovel::GL::FragmentShader>(kesh::Path(dir.path())));
    show = Show::create("");
    ASSERT_TRUE(show);
  }
  void TearDown() override {
    show.reset();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    WindowFixture::TearDown();
  }

  // A new effect of the type in the show, lasting ten seconds from 0.
  Effect& add(const char* type) {
    Effect* effect = tovel::show::EffectType::find(type)->createEffect("").release();
    effect->setDuration(10);
    show->getRoot().addChild(effect);
    return *effect;
  }
  static void key(Effect& effect, const char* property, double time, const std::string& value) {
    ASSERT_TRUE(effect.findProperty(property)) << property;
    effect.findProperty(property)->createKey(time, value);
  }

  // The show at time t drawn over a black canvas.
  void frame(double t) {
    show->getRoot().setDuration(show->getDuration());
    Show::updateEffect(show->getRoot(), t);
    ScreenCanvas canvas;
    canvas.begin();
    canvas.clearColorBuffer(ColorRGBA(0, 0, 0, 1));
    show->getRoot().render();
    canvas.end();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }

  // Where pixels passing the test lie: their count and mean position.
  // A unit square around (0, 0, z) facing +z, as a geometry of the mesh
  // drawn flat in the colour by a style of that name (made by the first
  // square that names it).
  void addSquare(kesh::Mesh& mesh, float z, const std::string& styleName, const ColorRGBA& color) {
    if (!tovel::render::Style::find(styleName)) {
      Ref<tovel::render::Style> style(new tovel::render::Style(styleName));
      style->createTechnique("flat").createPass().setDefaultColor(color);
      styles.push_back(style);
    }
    const auto first = std::uint32_t(mesh.vertices.size());
    const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    for (const auto& c : corners) {
      kesh::MeshVertex& v = mesh.vertices.emplace_back();
      v.position = kesh::Vector3(c[0], c[1], z);
      v.normal = kesh::Vector3(0.f, 0.f, 1.f);
    }
    kesh::MeshGeometry& g = mesh.geometries.emplace_back();
    g.shaderName = styleName;
    g.triangles.resize(2);
    const std::uint32_t indices[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int t = 0; t < 2; t++)
      for (int i = 0; i < 3; i++)
        g.triangles[t].indices[i] = first + indices[t][i];
  }

  template <typename Test>
  static void findPixels(Test test, int& count, float& x, float& y, int& left, int& right, int& bottom, int& top) {
    std::vector<unsigned char> p(std::size_t(kWidth * kHeight * 4));
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    count = 0;
    x = y = 0.f;
    left = bottom = 1 << 20;
    right = top = -1;
    for (int j = 0; j < kHeight; j++)
      for (int i = 0; i < kWidth; i++) {
        const unsigned char* c = &p[std::size_t((j * kWidth + i) * 4)];
        if (!test(c))
          continue;
        count++;
        x += float(i);
        y += float(j);
        left = std::min(left, i), right = std::max(right, i);
        bottom = std::min(bottom, j), top = std::max(top, j);
      }
    if (count)
      x /= float(count), y /= float(count);
  }

  test::TempDir dir;
  test::CurrentRegistry registry;
  test::LogCapture log;
  std::vector<Ref<tovel::render::Style>> styles;
  Ptr<Show> show;
};

}  // namespace

TEST_F(EffectTypesGL, shaderColourFollowsItsUniformKeys) {
  dir.write("tint.frag", kTint);
  Effect& effect = add("Shader");
  key(effect, "Program", 0, "tint");
  key(effect, "tint", 0, "1 0 0");
  key(effect, "tint", 4, "0 0 1");
  key(effect, "gain", 0, "1");
  // The first frame already shows it.
  frame(0);
  EXPECT_EQ(pixelAt(10, 10), (Pixel{255, 0, 0}));
  EXPECT_EQ(pixelAt(150, 110), (Pixel{255, 0, 0}));
  frame(2);
  const Pixel half = pixelAt(80, 60);
  EXPECT_NEAR(half[0], 128, 2);
  EXPECT_EQ(half[1], 0);
  EXPECT_NEAR(half[2], 128, 2);
  key(effect, "gain", 6, "0.5");
  frame(6);
  EXPECT_NEAR(pixelAt(80, 60)[2], 128, 2);
  EXPECT_EQ(pixelAt(80, 60)[0], 0);
  EXPECT_TRUE(log.entries().empty());
}

TEST_F(EffectTypesGL, shaderGetsTimeResolutionAndBeat) {
  dir.write("inputs.frag", kInputs);
  show->setTempo(tovel::show::Tempo{120, 4, 1.0});
  Effect& effect = add("Shader");
  effect.setStart(1);
  key(effect, "Program", 0, "inputs");
  // Show time 6: local time 5, beat (6 - 1) / 0.5 = 10, over 8 clamps.
  frame(3);  // local time 2, beat 4
  Pixel left = pixelAt(0, 60), right = pixelAt(159, 60);
  EXPECT_NEAR(left[0], 0, 2);
  EXPECT_NEAR(right[0], 255, 2);
  EXPECT_NEAR(left[1], 51, 2);
  EXPECT_NEAR(left[2], 128, 2);
  // Without a tempo the beat is nobody's business: only the time moves on.
  show->setTempo(tovel::show::Tempo());
  frame(5);
  EXPECT_NEAR(pixelAt(0, 60)[1], 102, 2);
  EXPECT_TRUE(log.entries().empty());
}

TEST_F(EffectTypesGL, brokenOrMissingProgramsAreLoggedOnceAndDrawNothing) {
  dir.write("broken.frag", "void main() { gl_FragColor = vec4(1.0) }\n");
  Effect& broken = add("Shader");
  key(broken, "Program", 0, "broken");
  Effect& missing = add("Shader");
  key(missing, "Program", 0, "nowhere");
  for (double t : {0.0, 0.5, 1.0}) {
    frame(t);
    EXPECT_EQ(pixelAt(80, 60), (Pixel{0, 0, 0}));
  }
  int compileErrors = 0, missingErrors = 0;
  for (const auto& entry : log.entries()) {
    EXPECT_EQ(entry.level, kesh::Log::ERROR) << entry.text;
    compileErrors += entry.text.rfind("Failed to compile GLSL shader: ", 0) == 0;
    missingErrors += entry.text == "Cannot find fragment shader nowhere for effect " + missing.getName();
  }
  EXPECT_EQ(compileErrors, 1);
  EXPECT_EQ(missingErrors, 1);
  EXPECT_EQ(log.entries().size(), 2u);

  // Fixed on disk (the live reload hands the shader its new text), the
  // program builds, and the uniform it now declares is a property.
  Ref<tovel::GL::FragmentShader> shader(tovel::GL::FragmentShader::find("broken"));
  ASSERT_TRUE(shader);
  ASSERT_TRUE(tovel::GL::ShaderProgram::changeText(
      *shader, "uniform vec3 shade;\nvoid main() { gl_FragColor = vec4(shade, 1.0); }\n"));
  EXPECT_EQ(broken.findProperty("shade"), nullptr);
  frame(1.5);
  ASSERT_NE(broken.findProperty("shade"), nullptr);
  key(broken, "shade", 0, "0 1 0");
  frame(2);
  EXPECT_EQ(pixelAt(80, 60), (Pixel{0, 255, 0}));
  EXPECT_EQ(log.entries().size(), 2u);
}

TEST_F(EffectTypesGL, sceneCameraKeysMoveTheMeshAcrossTheCanvas) {
  kesh::Mesh base;
  addSquare(base, 0.f, "flat red", ColorRGBA(1, 0, 0, 1));
  Ref<tovel::render::Mesh> square(tovel::render::Mesh::createInstance(base, "square"));
  ASSERT_TRUE(square);

  Effect& scene = add("Scene");
  key(scene, "Model", 0, "square");
  key(scene, "Camera position", 0, "-1 0 4");
  key(scene, "Camera position", 4, "1 0 4");
  key(scene, "Camera target", 0, "-1 0 0");
  key(scene, "Camera target", 4, "1 0 0");
  key(scene, "Field of view", 0, "45");
  auto red = [](const unsigned char* c) { return c[0] > 200 && c[1] < 50 && c[2] < 50; };
  int count = 0, l, r, b, t;
  float x0, x1, x2, y;
  frame(0);
  findPixels(red, count, x0, y, l, r, b, t);
  ASSERT_GT(count, 100);
  EXPECT_NEAR(y, 59.5f, 1.f);
  frame(2);
  findPixels(red, count, x1, y, l, r, b, t);
  EXPECT_NEAR(x1, 79.5f, 1.f);
  frame(4);
  findPixels(red, count, x2, y, l, r, b, t);
  // The camera moves right: the square moves left, as far as it came.
  EXPECT_GT(x0, x1 + 20.f);
  EXPECT_NEAR(x0 - x1, x1 - x2, 1.f);

  // An unknown model is logged once and draws nothing.
  Effect& lost = add("Scene");
  key(lost, "Model", 0, "no such model");
  frame(1);
  frame(2);
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"Cannot find model no such model for effect " + lost.getName()}));
}

TEST_F(EffectTypesGL, textIsDrawnWhereItsPositionKeysSay) {
  // A font of one glyph "X": a solid block 8 wide and 6 high.
  kesh::Image image(kesh::GREY8, 10, 8);
  for (unsigned y = 1; y < 7; y++)
    for (unsigned x = 1; x < 9; x++)
      image.getPixels()[y * 10 + x] = 255;
  Ref<kesh::Font> base(kesh::Font::create(image, "X", "blocks"));
  ASSERT_TRUE(base);

  Effect& text = add("Text");
  key(text, "Text", 0, "X");
  key(text, "Font", 0, "blocks");
  key(text, "Position", 0, "0.25 0.25");
  key(text, "Position", 2, "0.75 0.75");
  key(text, "Size", 0, "0.1");  // 12 pixels high: the glyph at twice its size
  key(text, "Color", 0, "0 1 0");
  auto lit = [](const unsigned char* c) { return c[1] > 128; };
  int count = 0, left, right, bottom, top;
  float x, y;
  frame(0);
  findPixels(lit, count, x, y, left, right, bottom, top);
  ASSERT_GT(count, 0);
  // The baseline's left end at (40, 30): the block stands on it.
  EXPECT_NEAR(left, 40, 1);
  EXPECT_NEAR(right, 40 + 16 - 1, 1);
  EXPECT_NEAR(bottom, 30, 1);
  EXPECT_NEAR(top, 30 + 12 - 1, 1);
  frame(2);
  findPixels(lit, count, x, y, left, right, bottom, top);
  EXPECT_NEAR(left, 120, 1);
  EXPECT_NEAR(bottom, 90, 1);

  // Centred and right-aligned lines, one below the other.
  key(text, "Text", 3, "XX\nX");
  key(text, "Alignment", 3, "right");
  key(text, "Line spacing", 3, "2");
  frame(3);
  findPixels(lit, count, x, y, left, right, bottom, top);
  EXPECT_NEAR(right, 120, 1);
  EXPECT_NEAR(bottom, 90 - 24, 1);
  EXPECT_NEAR(top, 90 + 12 - 1, 1);
  EXPECT_TRUE(log.entries().empty());
}

TEST_F(EffectTypesGL, sceneTestsDepthWhateverTheDrawingOrder) {
  // The near green square is drawn first, the far red one after it, on
  // the same line of sight: without depth testing red would cover green.
  kesh::Mesh base;
  addSquare(base, 1.f, "flat green", ColorRGBA(0, 1, 0, 1));
  addSquare(base, -1.f, "flat red", ColorRGBA(1, 0, 0, 1));
  Ref<tovel::render::Mesh> pair(tovel::render::Mesh::createInstance(base, "pair"));
  ASSERT_TRUE(pair);
  Effect& scene = add("Scene");
  key(scene, "Model", 0, "pair");
  key(scene, "Camera position", 0, "0 0 4");
  frame(1);
  EXPECT_EQ(pixelAt(80, 60), (Pixel{0, 255, 0}));
  // Drawn the other way round, the same.
  kesh::Mesh reversed;
  addSquare(reversed, -1.f, "flat red", ColorRGBA(1, 0, 0, 1));
  addSquare(reversed, 1.f, "flat green", ColorRGBA(0, 1, 0, 1));
  Ref<tovel::render::Mesh> other(tovel::render::Mesh::createInstance(reversed, "reversed"));
  ASSERT_TRUE(other);
  key(scene, "Model", 2, "reversed");
  frame(2);
  EXPECT_EQ(pixelAt(80, 60), (Pixel{0, 255, 0}));
  EXPECT_TRUE(log.entries().empty());
}
