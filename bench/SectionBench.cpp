// The production's frame rate, section by section: each top-level effect
// of data/brindel.show (intro, build, main, peak, outro, ending) is played
// frame after frame in a 1280x720 window (the screen must be at least as
// large: Xvfb -screen 0 1280x720x24), as the player draws it (time
// pass, prepare, render into the screen canvas, buffer swap, vsync off),
// its time stepping 1/60 s a frame and going round the section. Reports
// frames per second ("fps"), the slowest frame ("slowestMs") and the CPU
// time the whole process spent on a frame, the rasterizer's threads
// included ("cpuMs"): on a machine that others share, fps follows the
// load, while cpuMs stays what the frame costs; on two cores of their own
// a frame takes at least cpuMs / 2. Target:
// every section at least 60 fps on Mesa's software rasterizer
// (LIBGL_ALWAYS_SOFTWARE=1).
//
// Before it is timed, each section is played once through in half-second
// steps, so that its programs compile and its resources load outside the
// measurement.
//
// Needs a display (Xvfb :90 -screen 0 1280x720x24 & and DISPLAY=:90), run from the repository
// root (the show and what it names are read from data/).
#include <tovel/Session.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/Ovik/Ovik.h>
#include <tovel/GL/Renderer.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/GL/Shader.h>
#include <tovel/Engine.h>
#include <tovel/render/Style.h>
#include <tovel/render/Terrain.h>
#include <tovel/show/Effect.h>
#include <tovel/show/Show.h>

#include <kesh/Font.h>
#include <kesh/Image.h>
#include <kesh/Mesh.h>
#include <kesh/Ptr.h>
#include <kesh/Resource.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <cstdio>

using namespace tovel::show;

namespace {

constexpr double kFrame = 1.0 / 60.0;

void drawAt(Show& show, double time) {
  show.advanceTo(time);
  tovel::GL::ScreenCanvas canvas;
  canvas.begin();
  show.getRoot().render();
  canvas.end();
  tovel::GL::Context::get()->update();
}

void sectionFrames(benchmark::State& state, Show* show, const Effect* section) {
  const double start = section->getStart(), length = section->getDuration();
  for (double t = 0.0; t < length; t += 0.5)
    drawAt(*show, start + t);
  double local = 0.0;
  double slowest = 0.0;
  const std::clock_t cpuBefore = std::clock();
  for (auto _ : state) {
    const auto before = std::chrono::steady_clock::now();
    drawAt(*show, start + local);
    slowest = std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count());
    local += kFrame;
    if (local >= length)
      local = 0.0;
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["slowestMs"] = slowest;
  state.counters["cpuMs"] =
      1000.0 * double(std::clock() - cpuBefore) / CLOCKS_PER_SEC / double(std::max<std::int64_t>(state.iterations(), 1));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  kesh::Ptr<tovel::Engine> engine = tovel::Engine::create();
  if (!engine)
    return 1;
  kesh::Resource<kesh::Image>::addSearchPath("data");
  kesh::Resource<kesh::Font>::addSearchPath("data");
  kesh::Resource<Show>::addSearchPath("data");
  kesh::Resource<tovel::GL::FragmentShader>::addSearchPath("data");
  kesh::Resource<kesh::Mesh>::addSearchPath("data");
  kesh::Resource<tovel::render::Terrain>::addSearchPath("data");
  kesh::Resource<tovel::render::Style>::addSearchPath("data");
  tovel::GL::ContextSettings settings;
  settings.width = 1280;
  settings.height = 720;
  settings.colorBits = 32;
  settings.depthBits = 32;
  settings.samples = 0;
  if (!engine->openWindow(settings, tovel::Session::RENDERER)) {
    std::fprintf(stderr, "SectionBench needs a display with GL\n");
    return 1;
  }
  tovel::GL::Ovik::swapInterval(0);
  int status = 0;
  {
    kesh::Ptr<Show> show(kesh::Resource<Show>::load("brindel"));
    if (!show) {
      std::fprintf(stderr, "Cannot read data/brindel.show (run from the repository root)\n");
      status = 1;
    } else {
      for (const Effect* section : show->getRoot().getChildren())
        benchmark::RegisterBenchmark(("section/" + section->getName()).c_str(), sectionFrames, show.get(), section)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(3.0)
            ->UseRealTime();
      benchmark::RunSpecifiedBenchmarks();
    }
  }
  engine.reset();
  benchmark::Shutdown();
  return status;
}
