// A layer with a shader, a half-size blur and a bloom, played by the
// engine and by a raw OpenGL program doing the same passes, side by side
// in one run, at 640x480 and at 1280x720. Target: the engine's frame rate
// is at least 0.9 of the raw program's at each size (the "ratio" lines
// printed after the table).
//
// The passes, each a fragment program of data/ drawn over its target:
//   scene   full size  data/plasma.frag
//   blur x  half size  data/post/blur.frag along x, reading scene
//   blur y  half size  data/post/blur.frag along y, reading blur x
//   bright  half size  data/post/threshold.frag, reading blur y
//   glow x  half size  data/post/blur.frag along x, reading bright
//   glow y  half size  data/post/blur.frag along y, reading glow x
//   screen  full size  data/post/add.frag: blur y plus the glow
// then the buffers are swapped. The engine plays them as a show of one
// Layer effect per target (Blend "none": only read) and a Shader effect
// drawing into the window; the raw program has a framebuffer object per
// target and the same programs, compiled as the engine compiles them
// (the newest GLSL version of the context, compatibility profile, and the
// Shader effect's vertex stage). Both set every uniform every frame and
// draw a quad in immediate mode, as the Shader effect does.
//
//   Xvfb :90 -screen 0 1280x720x24 &
//   DISPLAY=:90 LIBGL_ALWAYS_SOFTWARE=1 taskset -c 0,1 build/bench/LayerBench
// Run from the repository root (the programs are read from data/).
#include <tovel/Engine.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/Ovik/Ovik.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/GL/Shader.h>
#include <tovel/Session.h>
#include <tovel/show/Effect.h>
#include <tovel/show/Show.h>

#include <kesh/Path.h>
#include <kesh/Ptr.h>
#include <kesh/Resource.h>

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kFrame = 1.0 / 60.0;

// Frames and seconds of the runs of each name ("engine 640x480"), for the
// ratios at the end.
std::map<std::string, std::pair<double, double>> runs;

// A few pixels of the frame at 1 s of each, by name: both must draw the
// same picture, or the comparison says nothing.
std::map<std::string, std::vector<unsigned char>> pictures;

void keepPicture(const std::string& name, unsigned width, unsigned height) {
  std::vector<unsigned char>& picture = pictures[name];
  picture.clear();
  for (unsigned y = 1; y < 8; y++) {
    for (unsigned x = 1; x < 8; x++) {
      unsigned char p[4] = {};
      glReadPixels(GLint(width * x / 8), GLint(height * y / 8), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
      picture.insert(picture.end(), p, p + 3);
    }
  }
}

void note(const std::string& name, benchmark::State& state, std::chrono::steady_clock::time_point start) {
  auto& run = runs[name];
  run.first += double(state.iterations());
  run.second += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

const char* const kShow = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<show title="layers" bpm="120" >
 <effect name="scene" type="Layer" start="0" duration="100" >
  <property name="Blend" ><key moment="0" value="none" /></property>
  <effect name="plasma" type="Shader" start="0" duration="100" >
   <property name="Program" ><key moment="0" value="plasma" /></property>
  </effect>
 </effect>
 LAYERS
 <effect name="present" type="Shader" start="0" duration="100" >
  <property name="Program" ><key moment="0" value="post/add" /></property>
  <property name="iChannel0" ><key moment="0" value="blur y" /></property>
  <property name="iChannel1" ><key moment="0" value="glow y" /></property>
 </effect>
</show>
)";

struct Pass {
  const char* name;
  const char* program;
  const char* input;
  float vertical;  // for the blurs
};
const Pass kHalfPasses[] = {
    {"blur x", "post/blur", "scene", 0.f},  {"blur y", "post/blur", "blur x", 1.f},
    {"bright", "post/threshold", "blur y", 0.f}, {"glow x", "post/blur", "bright", 0.f},
    {"glow y", "post/blur", "glow x", 1.f},
};

std::string showText() {
  std::string layers;
  for (const Pass& pass : kHalfPasses) {
    layers += std::string(" <effect name=\"") + pass.name + "\" type=\"Layer\" start=\"0\" duration=\"100\" >\n"
              "  <property name=\"Size\" ><key moment=\"0\" value=\"0.5\" /></property>\n"
              "  <property name=\"Blend\" ><key moment=\"0\" value=\"none\" /></property>\n"
              "  <effect name=\"" + pass.name + " pass\" type=\"Shader\" start=\"0\" duration=\"100\" >\n"
              "   <property name=\"Program\" ><key moment=\"0\" value=\"" + pass.program + "\" /></property>\n"
              "   <property name=\"iChannel0\" ><key moment=\"0\" value=\"" + pass.input + "\" /></property>\n";
    if (std::string(pass.program) == "post/blur")
      layers += std::string("   <property name=\"vertical\" ><key moment=\"0\" value=\"") +
                (pass.vertical > 0.5f ? "1" : "0") + "\" /></property>\n";
    layers += "  </effect>\n </effect>\n";
  }
  std::string text = kShow;
  text.replace(text.find(" LAYERS\n"), 8, layers);
  return text;
}

bool openWindow(tovel::Engine& engine, unsigned width, unsigned height) {
  tovel::GL::ContextSettings settings;
  settings.width = width;
  settings.height = height;
  settings.colorBits = 32;
  settings.depthBits = 24;
  settings.samples = 0;
  if (!engine.openWindow(settings, tovel::Session::RENDERER))
    return false;
  tovel::GL::Ovik::swapInterval(0);
  return true;
}

void engineFrames(benchmark::State& state, tovel::Engine* engine, unsigned width, unsigned height) {
  if (!openWindow(*engine, width, height)) {
    state.SkipWithError("no GL window");
    return;
  }
  {
    const std::string path = "/tmp/LayerBench-" + std::to_string(::getpid()) + ".show";
    std::ofstream(path) << showText();
    kesh::Ptr<tovel::show::Show> show = tovel::show::Show::read(kesh::Path(path));
    std::remove(path.c_str());
    if (!show) {
      state.SkipWithError("cannot read the show (run from the repository root)");
      engine->closeWindow();
      return;
    }
    double time = 0.0;
    auto frame = [&] {
      show->advanceTo(time);
      tovel::GL::ScreenCanvas canvas;
      canvas.begin();
      show->getRoot().render();
      canvas.end();
      tovel::GL::Context::get()->update();
      time += kFrame;
    };
    for (int i = 0; i < 10; i++)
      frame();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
      frame();
    note("engine " + std::to_string(width) + "x" + std::to_string(height), state, start);
    time = 1.0;
    show->advanceTo(time);
    tovel::GL::ScreenCanvas canvas;
    canvas.begin();
    show->getRoot().render();
    keepPicture("engine " + std::to_string(width) + "x" + std::to_string(height), width, height);
    canvas.end();
  }
  engine->closeWindow();
}

// The raw program: framebuffer objects with a texture each, the same
// programs, no engine object between the frame and GL.
class RawPasses {
public:
  bool init(unsigned width, unsigned height) {
    this->width = width;
    this->height = height;
    const unsigned version = tovel::GL::Context::get()->getLimits().glslVersion;
    header = version >= 150 ? "#version " + std::to_string(version) + " compatibility\n" : std::string();
    plasma = build("data/plasma.frag");
    blur = build("data/post/blur.frag");
    threshold = build("data/post/threshold.frag");
    add = build("data/post/add.frag");
    if (!plasma || !blur || !threshold || !add)
      return false;
    scene = target(width, height);
    for (Target& t : half)
      t = target(width / 2, height / 2);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE && glGetError() == GL_NO_ERROR;
  }
  ~RawPasses() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glUseProgram(0);
    for (GLuint p : {plasma, blur, threshold, add})
      glDeleteProgram(p);
    for (Target* t : {&scene, &half[0], &half[1], &half[2], &half[3], &half[4]}) {
      glDeleteFramebuffers(1, &t->framebuffer);
      glDeleteTextures(1, &t->texture);
    }
  }

  void frame(double time) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    // The plasma, with the uniforms a Shader effect sets each frame: the
    // fed ones and the declared defaults.
    into(scene);
    use(plasma, float(width), float(height));
    uniform(plasma, "time", float(time));
    uniform(plasma, "beat", float(time * 2.0));
    uniform3(plasma, "low", 0.12f, 0.02f, 0.25f);
    uniform3(plasma, "high", 1.f, 0.45f, 0.2f);
    uniform(plasma, "speed", 1.f);
    uniform(plasma, "scale", 6.f);
    uniform(plasma, "pulse", 0.5f);
    uniform(plasma, "fade", 1.f);
    quad();
    const Target* inputs[] = {&scene, &half[0], &half[1], &half[2], &half[3]};
    for (int i = 0; i < 5; i++) {
      const Pass& pass = kHalfPasses[i];
      into(half[i]);
      const GLuint program = std::string(pass.program) == "post/blur" ? blur : threshold;
      use(program, float(width / 2), float(height / 2));
      if (program == blur) {
        uniform(blur, "vertical", pass.vertical);
        uniform(blur, "radius", 1.f);
      } else {
        uniform(threshold, "threshold", 0.7f);
      }
      bind(0, inputs[i]->texture);
      quad();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    use(add, float(width), float(height));
    uniform(add, "intensity", 1.f);
    bind(0, half[1].texture);
    bind(1, half[4].texture);
    quad();
    glActiveTexture(GL_TEXTURE0);
  }

private:
  struct Target {
    GLuint framebuffer = 0, texture = 0;
    unsigned width = 0, height = 0;
  };

  GLuint build(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    const std::string fragmentText = header + text.str();
    const char* vertexText =
        "void main() {\n"
        "  gl_Position = ftransform();\n"
        "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
        "}\n";
    auto compile = [](GLenum type, const char* source) {
      GLuint shader = glCreateShader(type);
      glShaderSource(shader, 1, &source, nullptr);
      glCompileShader(shader);
      return shader;
    };
    GLuint vertex = compile(GL_VERTEX_SHADER, vertexText), fragment = compile(GL_FRAGMENT_SHADER, fragmentText.c_str());
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
      std::fprintf(stderr, "LayerBench: %s does not link\n", path.c_str());
      glDeleteProgram(program);
      return 0;
    }
    return program;
  }
  static Target target(unsigned width, unsigned height) {
    Target t;
    t.width = width;
    t.height = height;
    glGenTextures(1, &t.texture);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &t.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
    return t;
  }
  static void into(const Target& t) {
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    glViewport(0, 0, GLsizei(t.width), GLsizei(t.height));
  }
  static void bind(int unit, GLuint texture) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, texture);
  }
  static void use(GLuint program, float w, float h) {
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "iChannel0"), 0);
    glUniform1i(glGetUniformLocation(program, "iChannel1"), 1);
    glUniform2f(glGetUniformLocation(program, "resolution"), w, h);
  }
  static void uniform(GLuint program, const char* name, float value) {
    glUniform1f(glGetUniformLocation(program, name), value);
  }
  static void uniform3(GLuint program, const char* name, float r, float g, float b) {
    glUniform3f(glGetUniformLocation(program, name), r, g, b);
  }
  static void quad() {
    glBegin(GL_QUADS);
    glTexCoord2f(1.f, 1.f), glVertex2f(1.f, 1.f);
    glTexCoord2f(0.f, 1.f), glVertex2f(-1.f, 1.f);
    glTexCoord2f(0.f, 0.f), glVertex2f(-1.f, -1.f);
    glTexCoord2f(1.f, 0.f), glVertex2f(1.f, -1.f);
    glEnd();
  }

  unsigned width = 0, height = 0;
  std::string header;
  GLuint plasma = 0, blur = 0, threshold = 0, add = 0;
  Target scene;
  Target half[5];
};

void rawFrames(benchmark::State& state, tovel::Engine* engine, unsigned width, unsigned height) {
  if (!openWindow(*engine, width, height)) {
    state.SkipWithError("no GL window");
    return;
  }
  {
    RawPasses raw;
    if (!raw.init(width, height)) {
      state.SkipWithError("cannot make the raw passes (run from the repository root)");
      engine->closeWindow();
      return;
    }
    double time = 0.0;
    auto frame = [&] {
      raw.frame(time);
      tovel::GL::Ovik::swapBuffers();
      time += kFrame;
    };
    for (int i = 0; i < 10; i++)
      frame();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
      frame();
    note("raw " + std::to_string(width) + "x" + std::to_string(height), state, start);
    raw.frame(1.0);
    keepPicture("raw " + std::to_string(width) + "x" + std::to_string(height), width, height);
  }
  engine->closeWindow();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  kesh::Ptr<tovel::Engine> engine = tovel::Engine::create();
  if (!engine)
    return 1;
  kesh::CodecRegistry::getCurrent()->addSearchPathToAll("data");
  const std::pair<unsigned, unsigned> sizes[] = {{640, 480}, {1280, 720}};
  for (const auto& [w, h] : sizes) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    // Each pair twice, in turns, so that a change of the machine's load
    // falls on both.
    for (int round = 0; round < 2; round++) {
      benchmark::RegisterBenchmark(("engine/" + size).c_str(), engineFrames, engine.get(), w, h)
          ->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
      benchmark::RegisterBenchmark(("raw/" + size).c_str(), rawFrames, engine.get(), w, h)
          ->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  for (const auto& [w, h] : sizes) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    if (!runs.count("engine " + size) || !runs.count("raw " + size))
      continue;
    const double engineRate = runs["engine " + size].first / runs["engine " + size].second;
    const double rawRate = runs["raw " + size].first / runs["raw " + size].second;
    int difference = 0;
    const auto& a = pictures["engine " + size];
    const auto& b = pictures["raw " + size];
    for (std::size_t i = 0; i < a.size() && i < b.size(); i++)
      difference = std::max(difference, std::abs(int(a[i]) - int(b[i])));
    std::printf("ratio %s: engine %.1f fps / raw %.1f fps = %.3f (target 0.9); the pictures at 1 s differ by %d at most%s\n",
                size.c_str(), engineRate, rawRate, engineRate / rawRate, difference,
                a.size() == b.size() && !a.empty() ? "" : " (missing)");
  }
  engine.reset();
  benchmark::Shutdown();
  return 0;
}
