// The music's analysis against the work it cannot avoid, side by side in
// one run, on the production's music (data/brindel.ogg):
// - analysisStep: one step of the analysis (window, transform, magnitudes,
//   smoothing, decibels, flux, bands and the level followers; at 60 fps
//   one step per frame, done in the background) against a plain FFTW
//   call on the same samples (copied into FFTW's buffer and transformed,
//   as a user would); counters step_us, fft_us, ratio. Target: ratio at
//   most 1.2. Also what the step's parts cost: windowed_us, the window
//   applied on the way into the buffer and the same transform, and
//   bins_us, the rest of the step (magnitudes, smoothing, bytes, flux,
//   bands).
// - analysisFrame: what a frame pays for the analysis at show time t (the
//   values and both rows, copied for the music texture) plus one step,
//   the whole CPU cost per frame at 60 fps; counter frame_us. Target:
//   at most 200 us. Also ready_s, the time the whole minute of music
//   takes to be analysed, decoding included.
// - renderWithAnalysis: 600 frames of a 640x480 show drawn offscreen and
//   read back, as a render does, by a Shader effect that reads the music
//   texture and the analysis uniforms, against the same show without
//   music (the inputs then constant), in rounds of 50 frames each;
//   counters with_fps, without_fps and ratio (the median round's speed
//   with over without). Target: ratio at least 0.95.
// The last needs a display (Xvfb :90 & and DISPLAY=:90); run from the
// repository root.
#include <tovel/Engine.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/FramebufferCanvas.h>
#include <tovel/GL/Shader.h>
#include <tovel/Session.h>
#include <tovel/show/Player.h>
#include <tovel/show/Show.h>
#include <tovel/sound/MusicAnalysis.h>
#include <tovel/sound/SoundDecoder.h>
#include <tovel/sound/FrequencyAnalyser.h>

#include <kesh/Ptr.h>
#include <kesh/Resource.h>
#include <kesh/Timer.h>

#include <benchmark/benchmark.h>
#include <fftw3.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace tovel;

namespace {

constexpr int kWindow = sound::FrequencyAnalyser::kWindow;
const char* const kMusic = "data/brindel.ogg";

// Mono windows of the music, one every 735 frames (a step at 44100 Hz),
// from 8 s on; empty when the music cannot be decoded.
std::vector<std::vector<float>> musicWindows(int count) {
  std::string error;
  kesh::Ptr<sound::SoundDecoder> decoder = sound::SoundDecoder::open(kMusic, 0, 0, 44100, error);
  std::vector<std::vector<float>> windows;
  if (!decoder)
    return windows;
  std::vector<int16_t> frames(size_t(kWindow) * 2);
  for (int w = 0; w < count; ++w) {
    if (!decoder->seek(8 * 44100 + int64_t(w) * 735) || decoder->read(frames.data(), kWindow) != size_t(kWindow))
      break;
    std::vector<float> mono(static_cast<size_t>(kWindow));
    for (int i = 0; i < kWindow; ++i)
      mono[size_t(i)] = (float(frames[2 * size_t(i)]) + float(frames[2 * size_t(i) + 1])) / 65536.f;
    windows.push_back(std::move(mono));
  }
  return windows;
}

// Seconds per call of `work(i)` over many calls.
template <typename Work>
double timePerCall(int calls, Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i)
    work(i);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls;
}

void analysisStep(benchmark::State& state) {
  const std::vector<std::vector<float>> windows = musicWindows(256);
  if (windows.size() < 256) {
    state.SkipWithError("cannot decode data/brindel.ogg (run from the repository root)");
    return;
  }
  sound::FrequencyAnalyser analyser(44100);
  std::uint8_t spectrum[sound::FrequencyAnalyser::kBins];
  float* in = fftwf_alloc_real(kWindow);
  fftwf_complex* out = fftwf_alloc_complex(kWindow / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(kWindow, in, out, FFTW_ESTIMATE);
  // The analyser's Blackman window.
  std::vector<float> window(static_cast<size_t>(kWindow));
  for (int i = 0; i < kWindow; ++i) {
    const double x = 2.0 * M_PI * i / kWindow;
    window[size_t(i)] = float(0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2.0 * x));
  }
  float sink = 0.f;
  const int calls = 20000;
  for (auto _ : state) {
    // Interleaved in rounds, so that all see the same machine.
    double step = 0.0, fft = 0.0, windowed = 0.0;
    for (int round = 0; round < 5; ++round) {
      step += timePerCall(calls, [&](int i) {
        const sound::FrequencyAnalyser::Bands bands = analyser.step(windows[size_t(i) & 255].data(), spectrum);
        sink += bands.whole + spectrum[i & 511];
      });
      fft += timePerCall(calls, [&](int i) {
        std::copy(windows[size_t(i) & 255].begin(), windows[size_t(i) & 255].end(), in);
        fftwf_execute(plan);
        sink += out[i & 511][0];
      });
      windowed += timePerCall(calls, [&](int i) {
        const float* samples = windows[size_t(i) & 255].data();
#if defined(__SSE2__)
        for (int j = 0; j < kWindow; j += 4)
          _mm_store_ps(in + j, _mm_mul_ps(_mm_loadu_ps(samples + j), _mm_loadu_ps(window.data() + j)));
#else
        for (int j = 0; j < kWindow; ++j)
          in[j] = samples[j] * window[size_t(j)];
#endif
        fftwf_execute(plan);
        sink += out[i & 511][0];
      });
    }
    state.counters["step_us"] = step / 5 * 1e6;
    state.counters["fft_us"] = fft / 5 * 1e6;
    state.counters["ratio"] = step / fft;
    state.counters["windowed_us"] = windowed / 5 * 1e6;
    state.counters["bins_us"] = (step - windowed) / 5 * 1e6;
  }
  benchmark::DoNotOptimize(sink);
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
}

void analysisFrame(benchmark::State& state) {
  const auto start = std::chrono::steady_clock::now();
  sound::MusicAnalysis analysis(kMusic);
  while (!analysis.isFinished())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  state.counters["ready_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::vector<std::vector<float>> windows = musicWindows(256);
  if (analysis.hasFailed() || windows.size() < 256) {
    state.SkipWithError("cannot decode data/brindel.ogg (run from the repository root)");
    return;
  }
  sound::FrequencyAnalyser analyser(44100);
  std::uint8_t spectrum[sound::FrequencyAnalyser::kBins];
  sound::AnalysisValues values;
  sound::AnalysisRows rows;
  float sink = 0.f;
  for (auto _ : state) {
    const double frame = timePerCall(20000, [&](int i) {
      analysis.getValues(8.0 + i / 60.0, 0.5, 0.0, values, &rows);
      const sound::FrequencyAnalyser::Bands bands = analyser.step(windows[size_t(i) & 255].data(), spectrum);
      sink += values.low + rows.spectrum[size_t(i) & 511] + bands.whole;
    });
    state.counters["frame_us"] = frame * 1e6;
  }
  benchmark::DoNotOptimize(sink);
}

// Made by main for the whole run; null without a display.
Engine* engine = nullptr;

// A plasma lit by the music: the spectrum and the wave, the bands and the
// beat.
const char* const kListening =
    "uniform float time;\n"
    "uniform vec2 resolution;\n"
    "uniform float bass;\n"
    "uniform float mid;\n"
    "uniform float treble;\n"
    "uniform float beatEnvelope;\n"
    "uniform sampler2D iChannel0;\n"
    "void main() {\n"
    "  vec2 uv = gl_FragCoord.xy / resolution;\n"
    "  float f = texture2D(iChannel0, vec2(uv.x, 0.25)).x;\n"
    "  float w = texture2D(iChannel0, vec2(uv.x, 0.75)).x;\n"
    "  float p = sin(uv.x * 10.0 + time) + sin(uv.y * 8.0 - time * (1.0 + bass)) +\n"
    "            sin(length(uv - 0.5) * 20.0 * (1.0 + mid));\n"
    "  vec3 c = 0.5 + 0.5 * cos(vec3(0.0, 2.0, 4.0) + p * 3.0 + treble);\n"
    "  c += step(abs(uv.y - w), 0.01) + f * step(uv.y, 0.2);\n"
    "  gl_FragColor = vec4(c * (0.6 + 0.4 * beatEnvelope), 1.0);\n"
    "}\n";

std::string listeningShow(bool withMusic) {
  const std::string music = std::filesystem::absolute(kMusic).string();
  return std::string("<show title=\"Listening\"") + (withMusic ? " music=\"" + music + "\"" : "") + R"(>
 <effect name="lit" type="Shader" start="0" duration="60">
  <property name="Program"><key moment="0" value="bench_listening"/></property>
  <property name="iChannel0"><key moment="0" value="music"/></property>
 </effect>
</show>
)";
}

// Seconds for `frames` frames from 8 s on at 60 fps, drawn offscreen and
// read back as a render does.
double renderFrames(show::Player& player, GL::FramebufferCanvas& canvas, int frames) {
  std::vector<std::uint8_t> pixels;
  kesh::Timer timer;
  timer.start();
  for (int k = 0; k < frames; ++k) {
    player.setTime(8.0 + k / 60.0);
    player.advance();
    canvas.begin();
    player.render();
    canvas.end();
    canvas.readPixels(pixels);
  }
  return timer.getTime();
}

void renderWithAnalysis(benchmark::State& state) {
  GL::ContextSettings settings;
  settings.width = 640;
  settings.height = 480;
  settings.colorBits = 24;
  settings.flags = GL::ContextSettings::WINDOWED;
  if (!engine || (!engine->getSession() && !engine->openWindow(settings, Session::RENDERER))) {
    state.SkipWithError("no display");
    return;
  }
  {
    std::ofstream("/tmp/bench_listening.frag") << kListening;
    std::ofstream("/tmp/bench_with.show") << listeningShow(true);
    std::ofstream("/tmp/bench_without.show") << listeningShow(false);
  }
  kesh::Resource<GL::FragmentShader>::addSearchPath("/tmp");
  kesh::Ptr<show::Show> with = show::Show::read(kesh::Path("/tmp/bench_with.show"));
  kesh::Ptr<show::Show> without = show::Show::read(kesh::Path("/tmp/bench_without.show"));
  std::remove("/tmp/bench_with.show");
  std::remove("/tmp/bench_without.show");
  kesh::Ptr<GL::FramebufferCanvas> canvas = GL::FramebufferCanvas::create(640, 480);
  if (!with || !without || !canvas) {
    state.SkipWithError("cannot make the shows (run from the repository root)");
    return;
  }
  with->waitForAnalysis();
  show::Player listening(std::move(with)), deaf(std::move(without));
  // Warm: programs built, textures made.
  renderFrames(listening, *canvas, 10);
  renderFrames(deaf, *canvas, 10);
  for (auto _ : state) {
    // Twelve rounds side by side; the median round's ratio, so that a
    // round the machine spent elsewhere counts for nothing.
    std::vector<double> ratios;
    double withSeconds = 0.0, withoutSeconds = 0.0;
    for (int round = 0; round < 12; ++round) {
      const double with = renderFrames(listening, *canvas, 50), without = renderFrames(deaf, *canvas, 50);
      withSeconds += with;
      withoutSeconds += without;
      ratios.push_back(without / with);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["with_fps"] = 600 / withSeconds;
    state.counters["without_fps"] = 600 / withoutSeconds;
    state.counters["ratio"] = (ratios[5] + ratios[6]) / 2;
  }
  std::remove("/tmp/bench_listening.frag");
}

}  // namespace

BENCHMARK(analysisStep)->Iterations(1)->UseRealTime();
BENCHMARK(analysisFrame)->Iterations(1)->UseRealTime();
BENCHMARK(renderWithAnalysis)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The engine lives for the whole run and goes last.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  kesh::Ptr<Engine> owner = Engine::create();
  engine = owner.get();
  benchmark::RunSpecifiedBenchmarks();
  engine = nullptr;
  owner.reset();
  benchmark::Shutdown();
  return 0;
}
