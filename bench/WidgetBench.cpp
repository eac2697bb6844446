// Drawing a user interface of 40 widgets (8 each of labels, buttons,
// entries, sliders and scroll bars) into the window, one frame per
// iteration. Needs an X display (Xvfb will do).
//  - engine_cpu_us: CPU time of the drawing thread per frame: the widget
//    code, the render pass cache, the font and Mesa's work on this thread
//    (llvmpipe's rasteriser threads are not counted). glFinish ends each
//    frame, so no frame's work spills into the next; the wait is not CPU.
//  - gl_calls: OpenGL calls per frame. The engine's libraries are linked
//    statically into this program, so the definitions below take their
//    calls to the fixed-function entry points and count them before
//    forwarding to libGL; the extension entry points the pass cache uses
//    per frame (active texture unit, program) are counted through their
//    loader pointers, and so are the buffer object calls of the batch.
#include <tovel/Session.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/Ovik/Ovik.h>
#include <tovel/GL/Renderer.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/UI/Button.h>
#include <tovel/UI/Entry.h>
#include <tovel/UI/Label.h>
#include <tovel/UI/Renderer.h>
#include <tovel/UI/Scroller.h>
#include <tovel/UI/Slider.h>

#include <kesh/Font.h>
#include <kesh/Image.h>
#include <kesh/Library.h>
#include <kesh/Ptr.h>
#include <kesh/Resource.h>

#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {
long glCalls = 0;
}

#define COUNTED(ret, name, params, args)                                   \
  extern "C" ret name params {                                             \
    ++glCalls;                                                             \
    using Real = ret(*) params;                                            \
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, #name));    \
    return real args;                                                      \
  }

COUNTED(void, glBegin, (GLenum m), (m))
COUNTED(void, glEnd, (), ())
COUNTED(void, glVertex2f, (GLfloat x, GLfloat y), (x, y))
COUNTED(void, glTexCoord2f, (GLfloat s, GLfloat t), (s, t))
COUNTED(void, glColor4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))
COUNTED(void, glColor4fv, (const GLfloat* v), (v))
COUNTED(void, glEnable, (GLenum c), (c))
COUNTED(void, glDisable, (GLenum c), (c))
COUNTED(void, glBlendFunc, (GLenum s, GLenum d), (s, d))
COUNTED(void, glPolygonMode, (GLenum f, GLenum m), (f, m))
COUNTED(void, glLineWidth, (GLfloat w), (w))
COUNTED(void, glScissor, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))
COUNTED(void, glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))
COUNTED(void, glMatrixMode, (GLenum m), (m))
COUNTED(void, glPushMatrix, (), ())
COUNTED(void, glPopMatrix, (), ())
COUNTED(void, glLoadIdentity, (), ())
COUNTED(void, glOrtho, (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f),
        (l, r, b, t, n, f))
COUNTED(void, glPushAttrib, (GLbitfield m), (m))
COUNTED(void, glPopAttrib, (), ())
COUNTED(void, glBindTexture, (GLenum t, GLuint x), (t, x))
COUNTED(void, glTexEnvi, (GLenum t, GLenum p, GLint v), (t, p, v))
COUNTED(void, glTexEnvfv, (GLenum t, GLenum p, const GLfloat* v), (t, p, v))
COUNTED(void, glTexGeni, (GLenum c, GLenum p, GLint v), (c, p, v))
COUNTED(void, glTexParameteri, (GLenum t, GLenum p, GLint v), (t, p, v))
COUNTED(void, glCullFace, (GLenum m), (m))
COUNTED(void, glDepthMask, (GLboolean f), (f))
COUNTED(void, glDepthFunc, (GLenum f), (f))
COUNTED(void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))
COUNTED(void, glClear, (GLbitfield m), (m))
COUNTED(void, glClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))
COUNTED(void, glRectf, (GLfloat a, GLfloat b, GLfloat c, GLfloat d), (a, b, c, d))
COUNTED(void, glMaterialf, (GLenum f, GLenum p, GLfloat v), (f, p, v))
COUNTED(void, glMaterialfv, (GLenum f, GLenum p, const GLfloat* v), (f, p, v))
COUNTED(void, glPushClientAttrib, (GLbitfield m), (m))
COUNTED(void, glPopClientAttrib, (), ())
COUNTED(void, glInterleavedArrays, (GLenum f, GLsizei s, const void* p), (f, s, p))
COUNTED(void, glDrawArrays, (GLenum m, GLint f, GLsizei c), (m, f, c))
COUNTED(GLenum, glGetError, (), ())
COUNTED(void, glGetIntegerv, (GLenum p, GLint* v), (p, v))

namespace {

PFNGLACTIVETEXTUREARBPROC realActiveTexture = nullptr;
PFNGLUSEPROGRAMOBJECTARBPROC realUseProgram = nullptr;
PFNGLBINDBUFFERARBPROC realBindBuffer = nullptr;
PFNGLBUFFERDATAARBPROC realBufferData = nullptr;
void GLAPIENTRY countedBindBuffer(GLenum target, GLuint buffer) {
  ++glCalls;
  realBindBuffer(target, buffer);
}
void GLAPIENTRY countedBufferData(GLenum target, GLsizeiptrARB size, const void* data, GLenum usage) {
  ++glCalls;
  realBufferData(target, size, data, usage);
}
void GLAPIENTRY countedActiveTexture(GLenum unit) {
  ++glCalls;
  realActiveTexture(unit);
}
void GLAPIENTRY countedUseProgram(GLhandleARB program) {
  ++glCalls;
  realUseProgram(program);
}

double threadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Scene {
  std::vector<std::unique_ptr<tovel::UI::Widget>> widgets;
};

// The window, both renderers and 40 widgets in a grid, made once.
Scene* scene() {
  static Scene* made = [] () -> Scene* {
    if (!std::getenv("DISPLAY"))
      return nullptr;
    // The codecs for the default font. Made before the exit handler below
    // is installed, so that handler runs first and the library goes after
    // everything that was drawn.
    static kesh::Ptr<kesh::Library> library = kesh::Library::create();
    if (!library)
      return nullptr;
    kesh::Resource<kesh::Font>::addSearchPath("data");
    kesh::Resource<kesh::Image>::addSearchPath("data");
    if (tovel::GL::Ovik::init() != 1)
      return nullptr;
    tovel::GL::ContextSettings settings;
    settings.width = 640;
    settings.height = 480;
    settings.colorBits = 24;
    settings.depthBits = 24;
    static kesh::Ptr<tovel::Session> session = tovel::Session::create(settings);
    if (!session)
      return nullptr;
    if (__glewActiveTextureARB) {
      realActiveTexture = __glewActiveTextureARB;
      __glewActiveTextureARB = countedActiveTexture;
    }
    if (__glewBindBufferARB) {
      realBindBuffer = __glewBindBufferARB;
      __glewBindBufferARB = countedBindBuffer;
    }
    if (__glewBufferDataARB) {
      realBufferData = __glewBufferDataARB;
      __glewBufferDataARB = countedBufferData;
    }
    if (__glewUseProgramObjectARB) {
      realUseProgram = __glewUseProgramObjectARB;
      __glewUseProgramObjectARB = countedUseProgram;
    }
    auto* s = new Scene;
    const float em = tovel::UI::Widget::getEm();
    for (int row = 0; row < 8; ++row) {
      const float y = 10 + row * em * 2.5f;
      auto label = std::make_unique<tovel::UI::Label>("Label " + std::to_string(row));
      auto button = std::make_unique<tovel::UI::Button>("Button");
      auto entry = std::make_unique<tovel::UI::Entry>("Entry text");
      auto slider = std::make_unique<tovel::UI::Slider>();
      auto scroller = std::make_unique<tovel::UI::Scroller>(tovel::UI::HORIZONTAL);
      label->setPosition(kesh::Vector2(10, y));
      button->setPosition(kesh::Vector2(10 + em * 6, y));
      entry->setPosition(kesh::Vector2(10 + em * 12, y));
      slider->setPosition(kesh::Vector2(10 + em * 23, y));
      slider->setValueRange(0, 10);
      slider->setValue(float(row));
      scroller->setPosition(kesh::Vector2(10 + em * 34, y));
      scroller->setValueRange(0, 100);
      scroller->setValue(row * 12.f);
      if (row == 0)
        entry->activate();  // its caret is drawn every other half second
      s->widgets.push_back(std::move(label));
      s->widgets.push_back(std::move(button));
      s->widgets.push_back(std::move(entry));
      s->widgets.push_back(std::move(slider));
      s->widgets.push_back(std::move(scroller));
    }
    // Everything made here goes before the instance registries it is
    // listed in.
    static Scene* owned = s;
    std::atexit([] {
      delete owned;
      session.reset();
    });
    return s;
  }();
  return made;
}

void DrawFortyWidgets(benchmark::State& state) {
  if (!scene()) {
    state.SkipWithError("needs an X display and the font \"default\"");
    return;
  }
  tovel::GL::ScreenCanvas canvas;
  double cpu = 0.0;
  long calls = 0;
  for (auto _ : state) {
    const double before = threadCpuSeconds();
    const long callsBefore = glCalls;
    canvas.begin();
    canvas.clearColorBuffer(kesh::ColorRGBA(0, 0, 0, 1));
    tovel::UI::Widget::drawRoots();
    canvas.end();
    calls += glCalls - callsBefore;
    glFinish();
    cpu += threadCpuSeconds() - before;
  }
  state.counters["engine_cpu_us"] = benchmark::Counter(cpu * 1e6 / double(state.iterations()));
  state.counters["gl_calls"] = benchmark::Counter(double(calls) / double(state.iterations()));
  state.counters["widgets"] = double(scene()->widgets.size());
  // With TOVEL_UI_SCREENSHOT_DIR set, the last frame lands in
  // forty-widgets.ppm there, for comparing the look before and after a
  // change to the renderers.
  if (const char* dir = std::getenv("TOVEL_UI_SCREENSHOT_DIR")) {
    const unsigned w = 640, h = 480;
    std::vector<unsigned char> pixels(std::size_t(w) * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    if (FILE* file = std::fopen((std::string(dir) + "/forty-widgets.ppm").c_str(), "wb")) {
      std::fprintf(file, "P6\n%u %u\n255\n", w, h);
      for (int y = int(h) - 1; y >= 0; --y)
        std::fwrite(&pixels[std::size_t(y) * w * 3], 1, std::size_t(w) * 3, file);
      std::fclose(file);
    }
  }
}
BENCHMARK(DrawFortyWidgets)->Unit(benchmark::kMicrosecond);

}  // namespace
