// The editor's timeline on large shows.
// - startUp/N/editor, startUp/N/play: from the text of a show of N effects
//   side by side at its top level to the end of the first frame: reading
//   it, the editor with its timeline of N bars, and that frame with the
//   interface shown (editor) or hidden (plain play). Taking the editor down
//   is not timed. Target: 40,000 effects cost at most 5x what 10,000 do
//   (4x is linear); the "ratio" counter of startUpRatio gives it, both
//   sizes measured in turns.
// - levelFrame/N: one frame of the editor with the interface shown on a
//   top level of N bars (the show of startUp). Target: 40,000 bars within
//   2x of 100 (wall time).
// - keyTrackFrame/K: one frame of the editor with the interface shown, on
//   the level of a Text effect whose Size track holds K keys 0.01 s apart
//   (0 for an empty track), zoomed out so that the whole effect is in
//   view. Counters: "bytesPerKey", the heap the shown track costs beyond
//   the keys' own records (mallinfo2 before the show is made and after
//   the first frame, less K records); "heapMB", that heap in all; and
//   "peakMB", the growth of the process's peak resident size over the
//   same span (GL's buffers included; run the benchmark alone for it, as
//   the peak never comes down). Targets: a frame at 100,000 keys within 2x
//   of the empty track's (wall time: llvmpipe rasterises on threads of
//   its own); bytesPerKey below the record's 16 bytes (what is left is
//   the key array's spare capacity).
// Needs a display (Xvfb and DISPLAY), run from the repository root (the
// widget renderer reads data/default.font).
#include <tovel/GL/Context.h>
#include <tovel/GL/Ovik/Ovik.h>
#include <tovel/GL/Renderer.h>
#include <tovel/UI/Renderer.h>
#include <tovel/editor/Editor.h>
#include <tovel/editor/Timeline.h>
#include <tovel/Engine.h>
#include <tovel/show/Effect.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/Show.h>
#include <tovel/show/ShowCodec.h>

#include <kesh/Font.h>
#include <kesh/Image.h>
#include <kesh/MemoryStream.h>
#include <kesh/Ptr.h>
#include <kesh/Resource.h>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

using namespace tovel::show;
using namespace tovel::editor;

namespace {

// Made by main for the whole run; null without a display.
tovel::Engine* engine = nullptr;

bool openEditorContext(benchmark::State& state) {
  if (!engine) {
    state.SkipWithError("no display");
    return false;
  }
  if (!engine->getSession()) {
    tovel::GL::ContextSettings settings;
    settings.width = 800;
    settings.height = 600;
    settings.colorBits = 24;
    settings.depthBits = 24;
    // The widget renderer's font.
    kesh::Resource<kesh::Font>::addSearchPath("data");
    kesh::Resource<kesh::Image>::addSearchPath("data");
    if (!engine->openWindow(settings)) {
      state.SkipWithError("no window with both renderers (run from the repository root)");
      return false;
    }
    tovel::GL::Ovik::swapInterval(0);
  }
  return true;
}

ShowCodec& codec() {
  static ShowCodec instance;
  return instance;
}

// N Null effects side by side at the top level, as a file holds them.
const std::string& flatShowText(int effects) {
  static std::map<int, std::string> texts;
  std::string& text = texts[effects];
  if (text.empty()) {
    text = "<show title=\"flat\">\n";
    for (int i = 0; i < effects; i++)
      text += "<effect name=\"e" + std::to_string(i) + "\" type=\"Null effect\" start=\"" +
              std::to_string((i % 600) * 0.5) + "\" duration=\"2\"/>\n";
    text += "</show>\n";
  }
  return text;
}

// Seconds from the show's text to the end of its first frame.
double timeStartUp(int effects, bool interface) {
  const auto begin = std::chrono::steady_clock::now();
  kesh::MemoryStream in(flatShowText(effects));
  kesh::Ptr<Show> show(codec().read(in, ""));
  kesh::Ptr<Editor> editor = show ? Editor::create(std::move(show)) : nullptr;
  if (!editor)
    return -1.0;
  editor->setInterfaceVisible(interface);
  editor->step();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  return seconds;
}

void startUp(benchmark::State& state) {
  if (!openEditorContext(state))
    return;
  for (auto _ : state) {
    const double seconds = timeStartUp(int(state.range(0)), state.range(1) != 0);
    if (seconds < 0.0) {
      state.SkipWithError("no editor");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

// 10,000 and 40,000 effects in turns, the editor's first frame each time.
void startUpRatio(benchmark::State& state) {
  if (!openEditorContext(state))
    return;
  double small = 0.0, large = 0.0;
  for (auto _ : state) {
    small += timeStartUp(10000, true);
    large += timeStartUp(40000, true);
  }
  state.counters["ratio"] = large / small;
}

void levelFrame(benchmark::State& state) {
  if (!openEditorContext(state))
    return;
  kesh::MemoryStream in(flatShowText(int(state.range(0))));
  kesh::Ptr<Show> show(codec().read(in, ""));
  kesh::Ptr<Editor> owner = show ? Editor::create(std::move(show)) : nullptr;
  if (!owner) {
    state.SkipWithError("no editor");
    return;
  }
  Editor& editor = *owner;
  editor.setInterfaceVisible(true);
  editor.step();
  for (auto _ : state)
    editor.step();
}

// The process's peak resident size (VmHWM), in MB.
double peakResidentMB() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status)
    return 0.0;
  char line[256];
  double kB = 0.0;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmHWM: %lf", &kB) == 1)
      break;
  std::fclose(status);
  return kB / 1024.0;
}

void keyTrackFrame(benchmark::State& state) {
  if (!openEditorContext(state))
    return;
  const long keys = long(state.range(0));
  malloc_trim(0);
  const std::size_t heapBefore = mallinfo2().uordblks;
  const double peakBefore = peakResidentMB();
  kesh::Ptr<Show> show(Show::create(""));
  Effect* fade = EffectType::find("Text")->createEffect("fade").release();
  show->getRoot().addChild(fade);
  const double duration = double(keys) * 0.01 + 1.0;
  fade->setDuration(duration);
  auto& alpha = static_cast<FloatProperty&>(*fade->findProperty("Size"));
  for (long k = 0; k < keys; k++)
    alpha.addKey(double(k) * 0.01, k % 2 ? "1" : "0");
  kesh::Ptr<Editor> owner = Editor::create(std::move(show));
  if (!owner) {
    state.SkipWithError("no editor");
    return;
  }
  Editor& editor = *owner;
  Timeline& timeline = *editor.getTimeline();
  timeline.setParent(*fade);
  // The whole effect across the timeline's width.
  timeline.setZoom(timeline.getArea().size.x / (tovel::UI::Widget::getEm() * float(duration)));
  editor.setInterfaceVisible(true);
  editor.step();
  const std::size_t heapAfter = mallinfo2().uordblks;
  for (auto _ : state)
    editor.step();
  state.counters["peakMB"] = peakResidentMB() - peakBefore;
  const double records = double(keys) * double(sizeof(KeyRecord<float>));
  if (keys > 0)
    state.counters["bytesPerKey"] = (double(heapAfter - heapBefore) - records) / double(keys);
  state.counters["heapMB"] = double(heapAfter - heapBefore) / 1e6;
}

}  // namespace

BENCHMARK(startUp)
    ->ArgsProduct({{10000, 40000}, {1, 0}})
    ->ArgNames({"effects", "editor"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(startUpRatio)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(levelFrame)->Arg(100)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(keyTrackFrame)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond);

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
