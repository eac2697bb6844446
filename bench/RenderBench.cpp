// Rendering a show to video against playing it, on the production's own
// show (data/brindel.show, its images and its music) in the same run.
// - renderVsPlayback: 600 frames played through the player into a 640x480
//   window (vsync off), then 600 frames rendered offscreen at 640x480 at
//   60 fps and encoded to H.264 + AAC with the music; counters play_fps,
//   render_fps and ratio (render over play). Target: ratio at least 0.7.
// - renderMemory: a 3,000-frame render at 640x480, 60 fps, with encoding;
//   the resident set after 100 frames, after 3,000, and the growth
//   between them (MiB). Target: flat (growth a few MiB at most, nothing
//   proportional to the frames).
// Needs a display (Xvfb :90 & and DISPLAY=:90), run from the repository
// root; writes its videos into /tmp.
#include <tovel/Session.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/Ovik/Ovik.h>
#include <tovel/GL/Renderer.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/Engine.h>
#include <tovel/show/Player.h>
#include <tovel/show/Show.h>
#include <tovel/video/ShowRenderer.h>

#include <kesh/Image.h>
#include <kesh/Ptr.h>
#include <kesh/Resource.h>
#include <kesh/Timer.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

using namespace tovel;

namespace {

// Made by main for the whole run; null without a display.
Engine* engine = nullptr;

bool openContext() {
  if (!engine)
    return false;
  if (engine->getSession())
    return true;
  GL::ContextSettings settings;
  settings.width = 640;
  settings.height = 480;
  settings.colorBits = 24;
  settings.depthBits = 24;
  settings.flags = GL::ContextSettings::WINDOWED;
  return engine->openWindow(settings, Session::RENDERER) != nullptr;
}

kesh::Ptr<show::Player> loadPlayer() {
  kesh::Ptr<show::Show> show(kesh::Resource<show::Show>::load("brindel"));
  if (!show)
    return nullptr;
  return kesh::Ptr<show::Player>(new show::Player(std::move(show)));
}

double residentMiB() {
  long pages = 0, resident = 0;
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (!file)
    return 0.0;
  if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2)
    resident = 0;
  std::fclose(file);
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

video::RenderSettings settings640(const char* output, double seconds) {
  video::RenderSettings s;
  s.output = output;
  s.width = 640;
  s.height = 480;
  s.fps = 60;
  s.from = 0.0;
  s.to = seconds;
  return s;
}

// The production's player in a 640x480 window; null, and the benchmark
// skipped with the reason, when there is no display or no show.
kesh::Ptr<show::Player> openPlayer(benchmark::State& state) {
  if (!openContext()) {
    state.SkipWithError("no display");
    return nullptr;
  }
  kesh::Ptr<show::Player> player = loadPlayer();
  if (!player)
    state.SkipWithError("no show brindel (run from the repository root)");
  return player;
}

void renderVsPlayback(benchmark::State& state) {
  kesh::Ptr<show::Player> player = openPlayer(state);
  if (!player)
    return;
  const int frames = 600;
  GL::Ovik::swapInterval(0);
  for (auto _ : state) {
    // Playback: the frames the player loop draws, spread over the show.
    kesh::Timer timer;
    timer.start();
    for (int k = 0; k < frames; k++) {
      player->setTime(double(k) / 60.0);
      player->advance();
      GL::ScreenCanvas screen;
      screen.begin();
      player->render();
      screen.end();
      GL::Context::get()->update();
    }
    const double playSeconds = timer.getTime();

    std::string error;
    kesh::Ptr<video::ShowRenderer> renderer =
        video::ShowRenderer::open(*player, settings640("/tmp/tovel-bench-render.mp4", frames / 60.0), error);
    if (!renderer) {
      state.SkipWithError(error.c_str());
      return;
    }
    timer.start();
    while (renderer->renderFrame()) {
    }
    if (!renderer->finish()) {
      state.SkipWithError(renderer->getError().c_str());
      return;
    }
    const double renderSeconds = timer.getTime();
    state.counters["play_fps"] = frames / playSeconds;
    state.counters["render_fps"] = frames / renderSeconds;
    state.counters["ratio"] = playSeconds / renderSeconds;
  }
  std::remove("/tmp/tovel-bench-render.mp4");
}

void renderMemory(benchmark::State& state) {
  kesh::Ptr<show::Player> player = openPlayer(state);
  if (!player)
    return;
  for (auto _ : state) {
    std::string error;
    // 3,000 frames at 60 fps: 50 s of the show.
    kesh::Ptr<video::ShowRenderer> renderer =
        video::ShowRenderer::open(*player, settings640("/tmp/tovel-bench-memory.mp4", 50.0), error);
    if (!renderer) {
      state.SkipWithError(error.c_str());
      return;
    }
    double at100 = 0.0, peak = 0.0;
    while (renderer->renderFrame()) {
      if (renderer->getFramesDone() == 100)
        at100 = residentMiB();
      if (renderer->getFramesDone() % 100 == 0 && renderer->getFramesDone() > 100)
        peak = std::max(peak, residentMiB());
    }
    const double at3000 = residentMiB();
    if (!renderer->finish()) {
      state.SkipWithError(renderer->getError().c_str());
      return;
    }
    state.counters["frames"] = double(renderer->getFramesDone());
    state.counters["rss_at_100_MiB"] = at100;
    state.counters["rss_peak_after_100_MiB"] = peak;
    state.counters["rss_at_3000_MiB"] = at3000;
    state.counters["growth_MiB"] = at3000 - at100;
  }
  std::remove("/tmp/tovel-bench-memory.mp4");
}

}  // namespace

BENCHMARK(renderVsPlayback)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(renderMemory)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The engine lives for the whole run and goes last: the renderers the
// benchmarks left on its context go first.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  kesh::Ptr<Engine> owner = Engine::create();
  engine = owner.get();
  if (engine) {
    kesh::Resource<kesh::Image>::addSearchPath("data");
    kesh::Resource<show::Show>::addSearchPath("data");
  }
  benchmark::RunSpecifiedBenchmarks();
  engine = nullptr;
  owner.reset();
  benchmark::Shutdown();
  return 0;
}
