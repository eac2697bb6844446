// The post effects of data/post/ as the GPU runs them: each program is
// compiled from its file with the version line and the vertex stage a
// Shader effect gives it,
// drawn over a 64x48 window with known textures bound as its inputs, and
// the pixels read back must be the arithmetic its comment promises. Their
// uniforms are read as a Shader effect reads them, with the documented
// ranges and defaults.

#include <tovel/GL/Context.h>
#include <tovel/show/ShaderEffect.h>

#include "WindowFixture.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 64, kHeight = 48;

// The vertex stage of every Shader effect.
const char* const kVertex =
    "void main() {\n"
    "  gl_Position = ftransform();\n"
    "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "}\n";

std::string readPost(const std::string& name) {
  std::ifstream file("data/post/" + name + ".frag");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

struct Colour {
  float r = 0.f, g = 0.f, b = 0.f, a = 1.f;
};

class PostEffectsGL : public test::gl::WindowFixture {
protected:
  PostEffectsGL() : WindowFixture(kWidth, kHeight) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    ASSERT_EQ(glewInit(), GLenum(GLEW_OK));
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
  }

  void TearDown() override {
    glUseProgram(0);
    for (GLuint program : programs)
      glDeleteProgram(program);
    if (!textures.empty())
      glDeleteTextures(GLsizei(textures.size()), textures.data());
    WindowFixture::TearDown();
  }

  // Compiles and links data/post/NAME.frag and puts it in use, its
  // samplers iChannelN on texture unit N and resolution set to the window.
  void use(const std::string& name) {
    const std::string text = readPost(name);
    ASSERT_FALSE(text.empty()) << "data/post/" << name << ".frag";
    const unsigned version = tovel::GL::Context::get()->getLimits().glslVersion;
    const std::string fragmentText =
        (version >= 150 ? "#version " + std::to_string(version) + " compatibility\n" : std::string()) + text;
    auto compile = [&](GLenum type, const char* source) {
      GLuint shader = glCreateShader(type);
      glShaderSource(shader, 1, &source, nullptr);
      glCompileShader(shader);
      GLint ok = 0;
      glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
      char log[2048] = {};
      glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
      EXPECT_TRUE(ok) << name << ": " << log;
      return shader;
    };
    GLuint program = glCreateProgram();
    GLuint vertex = compile(GL_VERTEX_SHADER, kVertex);
    GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentText.c_str());
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_TRUE(linked) << name;
    programs.push_back(program);
    current = program;
    glUseProgram(program);
    for (int unit = 0; unit < 4; unit++) {
      const std::string sampler = "iChannel" + std::to_string(unit);
      GLint location = glGetUniformLocation(program, sampler.c_str());
      if (location >= 0)
        glUniform1i(location, unit);
    }
    GLint resolution = glGetUniformLocation(program, "resolution");
    if (resolution >= 0)
      glUniform2f(resolution, float(kWidth), float(kHeight));
    // Every keyed uniform starts at its documented default.
    for (const auto& d : tovel::show::ShaderEffect::findDeclarations(text)) {
      if (d.color)
        set(d.name, d.defaultColor.r, d.defaultColor.g, d.defaultColor.b);
      else
        set(d.name, d.defaultValue);
    }
  }

  void set(const std::string& uniform, float value) {
    GLint location = glGetUniformLocation(current, uniform.c_str());
    ASSERT_GE(location, 0) << uniform;
    glUniform1f(location, value);
  }
  void set(const std::string& uniform, float r, float g, float b) {
    GLint location = glGetUniformLocation(current, uniform.c_str());
    ASSERT_GE(location, 0) << uniform;
    glUniform3f(location, r, g, b);
  }

  // A width x height (the window's by default) RGBA texture on the unit,
  // colour by pixel, nearest or linear, clamped to its edge; its size goes
  // to iChannelResolution[unit] as a Shader effect feeds it.
  void input(int unit, const std::function<Colour(int x, int y)>& colour, GLint filter = GL_NEAREST,
             int width = kWidth, int height = kHeight) {
    std::vector<unsigned char> pixels(std::size_t(width) * height * 4);
    for (int y = 0; y < height; y++) {
      for (int x = 0; x < width; x++) {
        const Colour c = colour(x, y);
        unsigned char* p = &pixels[(std::size_t(y) * width + x) * 4];
        const float values[4] = {c.r, c.g, c.b, c.a};
        for (int i = 0; i < 4; i++)
          p[i] = (unsigned char)std::lround(std::fmin(std::fmax(values[i], 0.f), 1.f) * 255.f);
      }
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    textures.push_back(texture);
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glActiveTexture(GL_TEXTURE0);
    const std::string size = "iChannelResolution[" + std::to_string(unit) + "]";
    if (GLint location = glGetUniformLocation(current, size.c_str()); location >= 0)
      glUniform3f(location, float(width), float(height), 1.f);
  }
  void input(int unit, Colour flat) {
    input(unit, [flat](int, int) { return flat; });
  }

  // The whole window, as a Shader effect covers its canvas.
  void draw() {
    glBegin(GL_QUADS);
    glTexCoord2f(0.f, 0.f), glVertex2f(-1.f, -1.f);
    glTexCoord2f(1.f, 0.f), glVertex2f(1.f, -1.f);
    glTexCoord2f(1.f, 1.f), glVertex2f(1.f, 1.f);
    glTexCoord2f(0.f, 1.f), glVertex2f(-1.f, 1.f);
    glEnd();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }

  // The pixel's centre in uv, as the quad's texture coordinate gives it.
  static float u(int x) { return (float(x) + 0.5f) / kWidth; }
  static float v(int y) { return (float(y) + 0.5f) / kHeight; }

  GLuint current = 0;
  std::vector<GLuint> programs;
  std::vector<GLuint> textures;
};

// Within one step of 8 bits, the rounding of the input and the output.
#define EXPECT_CHANNEL(actual, expected) EXPECT_NEAR(double(actual), double(expected) * 255.0, 1.01)

TEST_F(PostEffectsGL, everyProgramDeclaresItsDocumentedUniforms) {
  struct Expected {
    const char* program;
    std::map<std::string, std::array<float, 3>> floats;  // minimum, maximum, default
    std::map<std::string, std::array<float, 3>> colours;
  };
  const Expected expected[] = {
      {"blur", {{"vertical", {0, 1, 0}}, {"radius", {0, 8, 1}}}, {}},
      {"threshold", {{"threshold", {0, 4, 0.7f}}}, {}},
      {"add", {{"intensity", {0, 4, 1}}}, {}},
      {"trails", {{"decay", {0, 1, 0.9f}}, {"zoom", {0.9f, 1.1f, 1}}}, {}},
      {"chromatic", {{"amount", {0, 0.1f, 0.01f}}}, {}},
      {"vignette", {{"strength", {0, 1, 0.5f}}, {"radius", {0, 1.5f, 1}}, {"softness", {0.01f, 1.5f, 0.6f}}}, {}},
      {"grade", {}, {{"lift", {0, 0, 0}}, {"gamma", {1, 1, 1}}, {"gain", {1, 1, 1}}}},
      {"crossfade", {{"amount", {0, 1, 0}}}, {}},
      {"wipe", {{"amount", {0, 1, 0}}, {"angle", {0, 360, 0}}, {"softness", {0, 0.5f, 0.05f}}}, {}},
      {"picture", {{"cover", {0, 1, 1}}, {"zoom", {0.25f, 4, 1}}}, {{"background", {0, 0, 0}}}},
  };
  for (const Expected& e : expected) {
    const std::string text = readPost(e.program);
    ASSERT_FALSE(text.empty()) << e.program;
    std::size_t floats = 0, colours = 0;
    for (const auto& d : tovel::show::ShaderEffect::findDeclarations(text)) {
      if (d.color) {
        ASSERT_TRUE(e.colours.count(d.name)) << e.program << " declares " << d.name;
        const auto& c = e.colours.at(d.name);
        EXPECT_EQ(d.defaultColor, kesh::ColorRGB(c[0], c[1], c[2])) << e.program << " " << d.name;
        colours++;
      } else {
        ASSERT_TRUE(e.floats.count(d.name)) << e.program << " declares " << d.name;
        const auto& f = e.floats.at(d.name);
        EXPECT_FLOAT_EQ(d.minimum, f[0]) << e.program << " " << d.name;
        EXPECT_FLOAT_EQ(d.maximum, f[1]) << e.program << " " << d.name;
        EXPECT_FLOAT_EQ(d.defaultValue, f[2]) << e.program << " " << d.name;
        floats++;
      }
    }
    EXPECT_EQ(floats, e.floats.size()) << e.program;
    EXPECT_EQ(colours, e.colours.size()) << e.program;
  }
}

TEST_F(PostEffectsGL, blurKeepsAFlatFieldAndTheSumAndSpreadsALineByTheBinomialWeights) {
  ASSERT_NO_FATAL_FAILURE(use("blur"));
  input(0, Colour{0.5f, 0.25f, 1.f, 1.f});
  draw();
  for (int x : {0, 31, 63}) {
    const Pixel p = pixelAt(x, 20);
    EXPECT_CHANNEL(p[0], 0.5);
    EXPECT_CHANNEL(p[1], 0.25);
    EXPECT_CHANNEL(p[2], 1.0);
  }

  // A white column at x = 32: along x it spreads by 1 8 28 56 70 56 28 8 1
  // out of 256, radius pixels apart; along y it stays as it was.
  input(0, [](int x, int) { return x == 32 ? Colour{1, 1, 1, 1} : Colour{0, 0, 0, 1}; });
  const double weights[] = {1, 8, 28, 56, 70, 56, 28, 8, 1};
  for (float radius : {1.f, 2.f}) {
    set("radius", radius);
    draw();
    int sum = 0;
    for (int x = 0; x < kWidth; x++)
      sum += pixelAt(x, 10)[0];
    EXPECT_NEAR(sum, 255, 5) << "radius " << radius;
    for (int k = -4; k <= 4; k++)
      EXPECT_CHANNEL(pixelAt(32 + k * int(radius), 10)[0], weights[k + 4] / 256.0) << "radius " << radius << " tap " << k;
    if (radius == 2.f) {
      EXPECT_EQ(pixelAt(33, 10)[0], 0);
    }
  }
  set("radius", 3.f);
  set("vertical", 1.f);
  draw();
  EXPECT_EQ(pixelAt(32, 10)[0], 255);
  EXPECT_EQ(pixelAt(31, 10)[0], 0);
  EXPECT_EQ(pixelAt(35, 10)[0], 0);
}

TEST_F(PostEffectsGL, thresholdKeepsTheLuminanceAboveItInTheSameHue) {
  ASSERT_NO_FATAL_FAILURE(use("threshold"));
  set("threshold", 0.5f);
  // Left: grey 0.8; middle: grey 0.4; right: pure red (luminance 0.2126).
  input(0, [](int x, int) {
    return x < 20 ? Colour{0.8f, 0.8f, 0.8f, 1} : x < 40 ? Colour{0.4f, 0.4f, 0.4f, 1} : Colour{1, 0, 0, 1};
  });
  draw();
  const double l = 0.8 * (0.2126 + 0.7152 + 0.0722);
  EXPECT_CHANNEL(pixelAt(5, 5)[0], 0.8 * (l - 0.5) / l);
  EXPECT_CHANNEL(pixelAt(5, 5)[2], 0.8 * (l - 0.5) / l);
  EXPECT_EQ(pixelAt(30, 5), (Pixel{0, 0, 0}));
  EXPECT_EQ(pixelAt(50, 5), (Pixel{0, 0, 0}));
  set("threshold", 0.1f);
  draw();
  EXPECT_CHANNEL(pixelAt(50, 5)[0], (0.2126 - 0.1) / 0.2126);
  EXPECT_EQ(pixelAt(50, 5)[1], 0);
}

TEST_F(PostEffectsGL, addPutsIntensityTimesTheSecondOnTheFirst) {
  ASSERT_NO_FATAL_FAILURE(use("add"));
  input(0, Colour{0.25f, 0.5f, 0.f, 1});
  input(1, Colour{0.5f, 0.5f, 0.2f, 1});
  set("intensity", 0.5f);
  draw();
  const Pixel p = pixelAt(10, 10);
  EXPECT_CHANNEL(p[0], 0.5);
  EXPECT_CHANNEL(p[1], 0.75);
  EXPECT_CHANNEL(p[2], 0.1);
}

TEST_F(PostEffectsGL, trailsFadeByTheDecayFrameByFrameAndKeepWhatIsBrighterNow) {
  ASSERT_NO_FATAL_FAILURE(use("trails"));
  set("decay", 0.5f);
  input(0, Colour{0, 0, 0, 1});
  // The previous frame: white at first, then each output in turn.
  input(1, Colour{1, 1, 1, 1});
  const GLuint previous = textures.back();
  for (int frame = 1; frame <= 5; frame++) {
    draw();
    EXPECT_CHANNEL(pixelAt(20, 20)[0], std::pow(0.5, frame)) << "frame " << frame;
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, previous);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kWidth, kHeight);
    glActiveTexture(GL_TEXTURE0);
  }
  // Brighter now than the faded trail: now wins, channel by channel.
  input(0, Colour{0.2f, 0.f, 0.9f, 1});
  input(1, Colour{1.f, 1.f, 1.f, 1});
  draw();
  const Pixel p = pixelAt(20, 20);
  EXPECT_CHANNEL(p[0], 0.5);
  EXPECT_CHANNEL(p[1], 0.5);
  EXPECT_CHANNEL(p[2], 0.9);
}

TEST_F(PostEffectsGL, chromaticSplitsRedOutwardsAndBlueInwards) {
  ASSERT_NO_FATAL_FAILURE(use("chromatic"));
  set("amount", 0.2f);
  // Red, green and blue all rise from left to right.
  input(0, [](int x, int) {
    const float f = float(x) / (kWidth - 1);
    return Colour{f, f, f, 1};
  }, GL_LINEAR);
  draw();
  for (int x : {8, 48, 60}) {
    const Pixel p = pixelAt(x, 24);
    // The texel at uv is (uv * kWidth - 0.5) / (kWidth - 1) bright.
    auto at = [](double uv) { return std::clamp((uv * kWidth - 0.5) / (kWidth - 1), 0.0, 1.0); };
    const double offset = (u(x) - 0.5) * 0.2;
    EXPECT_CHANNEL(p[0], at(u(x) + offset)) << x;
    EXPECT_CHANNEL(p[1], at(u(x))) << x;
    EXPECT_CHANNEL(p[2], at(u(x) - offset)) << x;
  }
  // A flat field shows no split.
  input(0, Colour{0.3f, 0.6f, 0.9f, 1});
  draw();
  const Pixel corner = pixelAt(0, 0);
  EXPECT_CHANNEL(corner[0], 0.3);
  EXPECT_CHANNEL(corner[1], 0.6);
  EXPECT_CHANNEL(corner[2], 0.9);
}

TEST_F(PostEffectsGL, vignetteLeavesTheCentreAndDarkensTheCornersByItsFormula) {
  ASSERT_NO_FATAL_FAILURE(use("vignette"));
  input(0, Colour{1, 1, 1, 1});
  const float strength = 0.8f, radius = 0.9f, softness = 0.5f;
  set("strength", strength);
  set("radius", radius);
  set("softness", softness);
  draw();
  auto expected = [&](int x, int y) {
    const double r = std::hypot(u(x) - 0.5, v(y) - 0.5) / std::sqrt(0.5);
    const double t = std::clamp((r - (radius - softness)) / softness, 0.0, 1.0);
    return 1.0 - strength * t * t * (3.0 - 2.0 * t);
  };
  EXPECT_EQ(pixelAt(32, 24), (Pixel{255, 255, 255}));
  EXPECT_EQ(pixelAt(40, 30), (Pixel{255, 255, 255}));
  for (auto [x, y] : {std::pair{0, 0}, {63, 47}, {0, 47}, {63, 24}, {32, 0}, {50, 40}}) {
    EXPECT_LT(pixelAt(x, y)[0], 255) << x << "," << y;
    for (int channel = 0; channel < 3; channel++)
      EXPECT_CHANNEL(pixelAt(x, y)[channel], expected(x, y)) << x << "," << y;
  }
}

TEST_F(PostEffectsGL, gradeAppliesLiftThenGainThenGamma) {
  ASSERT_NO_FATAL_FAILURE(use("grade"));
  input(0, Colour{0.25f, 0.25f, 0.25f, 1});
  draw();
  EXPECT_CHANNEL(pixelAt(3, 3)[0], 0.25);  // the defaults change nothing
  set("lift", 0.2f, 0.f, 0.f);
  set("gamma", 1.f, 2.f, 0.5f);
  set("gain", 1.f, 1.f, 2.f);
  draw();
  const Pixel p = pixelAt(3, 3);
  EXPECT_CHANNEL(p[0], 0.25 + 0.2 * 0.75);
  EXPECT_CHANNEL(p[1], std::sqrt(0.25));
  EXPECT_CHANNEL(p[2], (2 * 0.25) * (2 * 0.25));
}

TEST_F(PostEffectsGL, crossfadeMixesTheTwoInputsByAmount) {
  ASSERT_NO_FATAL_FAILURE(use("crossfade"));
  input(0, Colour{1.f, 0.2f, 0.f, 1});
  input(1, Colour{0.f, 0.6f, 1.f, 1});
  for (float amount : {0.f, 0.5f, 1.f}) {
    set("amount", amount);
    draw();
    const Pixel p = pixelAt(40, 7);
    EXPECT_CHANNEL(p[0], 1.0 - amount) << amount;
    EXPECT_CHANNEL(p[1], 0.2 + 0.4 * amount) << amount;
    EXPECT_CHANNEL(p[2], amount) << amount;
  }
}

TEST_F(PostEffectsGL, wipeShowsTheSecondWhereTheEdgeHasPassed) {
  ASSERT_NO_FATAL_FAILURE(use("wipe"));
  input(0, Colour{1, 0, 0, 1});
  input(1, Colour{0, 0, 1, 1});
  const Pixel first{255, 0, 0}, second{0, 0, 255};
  set("softness", 0.f);
  struct Case {
    float amount, angle;
    int x, y;
    bool second;
  };
  const Case cases[] = {
      {0.f, 0.f, 0, 0, false},    {0.f, 0.f, 63, 47, false},  {1.f, 0.f, 0, 0, true},   {1.f, 0.f, 63, 47, true},
      {0.5f, 0.f, 31, 10, true},  {0.5f, 0.f, 32, 10, false}, {0.25f, 0.f, 15, 40, true}, {0.25f, 0.f, 16, 40, false},
      {0.5f, 90.f, 10, 23, true}, {0.5f, 90.f, 10, 24, false}, {0.5f, 180.f, 32, 5, true}, {0.5f, 180.f, 31, 5, false},
  };
  for (const Case& c : cases) {
    set("amount", c.amount);
    set("angle", c.angle);
    draw();
    EXPECT_EQ(pixelAt(c.x, c.y), c.second ? second : first)
        << "amount " << c.amount << ", angle " << c.angle << " at " << c.x << "," << c.y;
  }
  // A soft edge blends: at its middle, half of each.
  set("amount", 0.5f);
  set("angle", 0.f);
  set("softness", 0.5f);
  draw();
  // e = 0.25: the second's share at p is 1 - smoothstep(0.25, 0.75, p).
  const double t = (u(32) - 0.25) / 0.5, share = 1.0 - t * t * (3.0 - 2.0 * t);
  EXPECT_CHANNEL(pixelAt(32, 10)[2], share);
  EXPECT_CHANNEL(pixelAt(32, 10)[0], 1.0 - share);
}

TEST_F(PostEffectsGL, pictureKeepsTheImagesAspectRatioCoveringTheCanvasOrShownWhole) {
  ASSERT_NO_FATAL_FAILURE(use("picture"));
  // A 32 by 32 image, black with a white square of 16 by 16 in the middle,
  // on the 64 by 48 window: the square must come out square.
  input(0, [](int x, int y) { return x >= 8 && x < 24 && y >= 8 && y < 24 ? Colour{1, 1, 1, 1} : Colour{0, 0, 0, 1}; },
        GL_NEAREST, 32, 32);
  auto whiteRun = [&](bool alongX) {
    int run = 0;
    for (int i = 0; i < (alongX ? kWidth : kHeight); i++)
      run += (alongX ? pixelAt(i, kHeight / 2) : pixelAt(kWidth / 2, i))[0] > 128;
    return run;
  };
  // Covering: the image is 64 by 64 on screen, its top and bottom eighths
  // cut off; the square is 32 by 32.
  draw();
  EXPECT_EQ(whiteRun(true), 32);
  EXPECT_EQ(whiteRun(false), 32);
  EXPECT_EQ(pixelAt(0, 0), (Pixel{0, 0, 0}));
  // Shown whole: 48 by 48, between bands of the background 8 wide; the
  // square is 24 by 24.
  set("cover", 0.f);
  set("background", 0.f, 0.f, 1.f);
  draw();
  EXPECT_EQ(whiteRun(true), 24);
  EXPECT_EQ(whiteRun(false), 24);
  EXPECT_EQ(pixelAt(3, 24), (Pixel{0, 0, 255}));
  EXPECT_EQ(pixelAt(60, 24), (Pixel{0, 0, 255}));
  EXPECT_EQ(pixelAt(10, 24), (Pixel{0, 0, 0}));
  // Twice as close: the square fills 48 by 48, the whole height.
  set("zoom", 2.f);
  draw();
  EXPECT_EQ(whiteRun(true), 48);
  EXPECT_EQ(whiteRun(false), 48);
}

}  // namespace
