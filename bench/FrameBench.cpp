// The playing loop's cost.
// - enginePerFrame: the engine's own CPU time per frame for a show of
//   1,000 effects of which 100 are active: time pass, prepare, and render
//   inside the screen canvas (Null effects, so no drawing), without the
//   buffer swap.
// - showFrames / rawGLXFrames: frames per second of a full-window Clear
//   screen show at 640x480 played through the editor's loop, beside a
//   minimal GLX program that only clears its window each frame; target at
//   least 0.95 of its rate with vsync off. The machine's speed drifts:
//   compare the means of --benchmark_repetitions=5
//   --benchmark_enable_random_interleaving=true.
// - editorPerFrame: one frame of the editor's loop with the interface shown
//   on a show of 200 effects in one level: CPU time and the GL calls made
//   through the state cache per frame; target at most 60 calls.
// - editorWithGraphView: the same with the graph view open over the
//   timeline on one of the effects, its colour keyed: the same target.
// Needs a display (Xvfb :90 & and DISPLAY=:90), run from the repository
// root (the widget renderer reads data/default.font).
#include <tovel/Session.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/Ovik/Ovik.h>
#include <tovel/GL/Renderer.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/GL/StateCache.h>
#include <tovel/UI/Renderer.h>
#include <tovel/editor/CurveView.h>
#include <tovel/editor/Editor.h>
#include <tovel/editor/Timeline.h>
#include <tovel/Engine.h>
#include <tovel/show/ColorPropertyRGB.h>
#include <tovel/show/Effect.h>
#include <tovel/show/Property.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/Show.h>

#include <kesh/Font.h>
#include <kesh/Image.h>
#include <kesh/Ptr.h>
#include <kesh/Resource.h>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

using namespace tovel::show;
using namespace tovel::editor;

namespace {

// Made by main for the whole run; null without a display.
tovel::Engine* engine = nullptr;

// The engine's window with both renderers, opened once for the run.
bool openContext() {
  if (!engine)
    return false;
  if (engine->getSession())
    return true;
  // The widget renderer's font.
  kesh::Resource<kesh::Font>::addSearchPath("data");
  kesh::Resource<kesh::Image>::addSearchPath("data");
  tovel::GL::ContextSettings settings;
  settings.width = 640;
  settings.height = 480;
  settings.colorBits = 24;
  return engine->openWindow(settings) != nullptr;
}

void enginePerFrame(benchmark::State& state) {
  if (!openContext()) {
    state.SkipWithError("no display");
    return;
  }
  kesh::Ptr<Show> show(Show::create(""));
  EffectType& null = *EffectType::find("Null effect");
  // 100 groups of a parent and 9 children: 1,000 effects. The ten groups
  // g = 0, 10, 20, ... start at 0 and are active at 5 s (100 effects); the
  // others start at 10 g seconds and are not.
  for (int g = 0; g < 100; g++) {
    Effect* group = null.createEffect("").release();
    show->getRoot().addChild(group);
    group->setStart(10.0 * (g % 10 == 0 ? 0 : g));
    group->setDuration(10);
    for (int c = 0; c < 9; c++) {
      Effect* child = null.createEffect("").release();
      group->addChild(child);
      child->setDuration(10);
    }
  }
  Effect& root = show->getRoot();
  double time = 5.0;
  for (auto _ : state) {
    show->advanceTo(time);
    tovel::GL::ScreenCanvas canvas;
    canvas.begin();
    root.render();
    canvas.end();
  }
}

void showFrames(benchmark::State& state) {
  if (!openContext()) {
    state.SkipWithError("no display");
    return;
  }
  kesh::Ptr<Show> show(Show::create(""));
  Effect* clear = EffectType::find("Clear screen")->createEffect("").release();
  show->getRoot().addChild(clear);
  clear->setDuration(1e6);
  clear->findProperty("Color")->createKey(0, "0 0 0");
  clear->findProperty("Color")->createKey(1e6, "1 1 1");
  Effect& root = show->getRoot();
  tovel::GL::Ovik::swapInterval(0);
  double time = 0.0;
  for (auto _ : state) {
    time += 0.016;
    show->advanceTo(time);
    tovel::GL::ScreenCanvas canvas;
    canvas.begin();
    root.render();
    canvas.end();
    tovel::GL::Context::get()->update();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void rawGLXFrames(benchmark::State& state) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("no display");
    return;
  }
  // The same depth buffer as the engine's window, so that both loops clear
  // the same pixels.
  GLint depthBits = 0;
  if (openContext())
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
  int attributes[] = {GLX_RGBA,       GLX_DOUBLEBUFFER, GLX_RED_SIZE,   8,         GLX_GREEN_SIZE, 8,
                      GLX_BLUE_SIZE,  8,                GLX_DEPTH_SIZE, depthBits, None};
  XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
  Window root = DefaultRootWindow(display);
  XSetWindowAttributes wa{};
  wa.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
  Window window = XCreateWindow(display, root, 0, 0, 640, 480, 0, visual->depth, InputOutput, visual->visual,
                                CWColormap, &wa);
  XMapWindow(display, window);
  GLXContext context = glXCreateContext(display, visual, nullptr, True);
  // The engine's context is made current again afterwards, so that the
  // benchmarks may run in any order (--benchmark_enable_random_interleaving).
  Display* engineDisplay = glXGetCurrentDisplay();
  GLXDrawable engineDrawable = glXGetCurrentDrawable();
  GLXContext engineContext = glXGetCurrentContext();
  glXMakeCurrent(display, window, context);
  float shade = 0.f;
  for (auto _ : state) {
    shade += 0.001f;
    glClearColor(shade, shade, shade, 1.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glXSwapBuffers(display, window);
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
    }
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  glXMakeCurrent(display, None, nullptr);
  glXDestroyContext(display, context);
  XDestroyWindow(display, window);
  XFree(visual);
  XCloseDisplay(display);
  if (engineContext)
    glXMakeCurrent(engineDisplay, engineDrawable, engineContext);
}

void editorFrames(benchmark::State& state, bool graphView) {
  if (!openContext()) {
    state.SkipWithError("no display, or no widget renderer (run from the repository root)");
    return;
  }
  kesh::Ptr<Editor> owner = Editor::create("");
  if (!owner) {
    state.SkipWithError("no editor");
    return;
  }
  Editor& editor = *owner;
  for (int i = 0; i < 200; i++) {
    if (!editor.getTimeline()->createEffect(*EffectType::find("Clear screen"))) {
      state.SkipWithError("cannot create the effects");
      return;
    }
  }
  editor.setInterfaceVisible(true);
  if (graphView) {
    // Keys with every kind of way between them, and the bar selected: G
    // opens its effect.
    Effect* effect = editor.getShow().getRoot().getChildren().back();
    Property* color = effect->findProperty("Color");
    for (int k = 0; k < 8; k++)
      color->addKey(k * 1.25, k % 2 ? "1 0.5 0" : "0 0.25 1");
    for (std::size_t k = 0; k < color->getKeyCount(); k++)
      (void)color->setKeyInterpolation(k, Interpolation(k % INTERPOLATION_COUNT));
    editor.getTimeline()->refresh(effect);
    if (!editor.toggleGraphView()) {
      state.SkipWithError("the graph view does not open");
      return;
    }
  }
  tovel::GL::Ovik::swapInterval(0);
  editor.step();
  tovel::GL::StateCache::resetCallCounts();
  for (auto _ : state)
    editor.step();
  state.counters["glCallsPerFrame"] =
      double(tovel::GL::StateCache::getCallCount()) / double(state.iterations());
}

void editorPerFrame(benchmark::State& state) {
  editorFrames(state, false);
}

void editorWithGraphView(benchmark::State& state) {
  editorFrames(state, true);
}

}  // namespace

BENCHMARK(editorWithGraphView)->Unit(benchmark::kMillisecond);
BENCHMARK(editorPerFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(enginePerFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(showFrames)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(rawGLXFrames)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The engine lives for the whole run and goes last, with the window the
// benchmarks opened on it.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  kesh::Ptr<tovel::Engine> owner = tovel::Engine::create();
  engine = owner.get();
  benchmark::RunSpecifiedBenchmarks();
  engine = nullptr;
  owner.reset();
  benchmark::Shutdown();
  return 0;
}
