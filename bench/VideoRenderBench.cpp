// Where a render's time goes, side by side in one run, on the production's
// own show (data/brindel.show, its images and music) at 1280x720, 60 fps:
// - drawOnly: the frames drawn offscreen and finished (glFinish), nothing
//   read back; counter draw_fps.
// - encodeOnly: the same frames, drawn and read back beforehand, encoded
//   from RGBA (converted by the encoder on its thread, as any raw-frame
//   encoder must) to H.264; encode_fps. encode_yuv_fps: from yuv420p
//   already converted.
// - render: ShowRenderer, with the music, into an mp4; render_fps.
//   render_rgba_fps: the loop renders had before the GPU conversion (read
//   back RGBA, encode from it), without the music.
// - convert_fps: a drawn frame converted to yuv420p on the GPU and read
//   back, waited for; read_rgba_fps: read back as RGBA instead;
//   convert_plain_fps: read back as RGBA and converted on the CPU
//   (convertToYuv420), what a render does on a software rasterizer.
// Each stage gives its wall-clock frames a second (_fps) and the CPU time
// of all the process's threads a frame (_cpu_ms), which holds up better on
// a machine busy with other work.
// serial_fps is 1 / (1 / draw + 1 / encode): drawing and encoding one
// after the other. Target: ratio = render / serial at least 1.2 on two
// cores (taskset -c 0,1).
// Needs a display (Xvfb and DISPLAY), run from the repository root; keeps
// its frames in memory (about 1 GB) and writes its videos into /tmp.
#include <tovel/Engine.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/FramebufferCanvas.h>
#include <tovel/Session.h>
#include <tovel/show/Player.h>
#include <tovel/show/Show.h>
#include <tovel/video/ShowRenderer.h>
#include <tovel/video/VideoEncoder.h>
#include <tovel/video/Yuv420.h>
#include <tovel/video/YuvConverter.h>

#include <kesh/Image.h>
#include <kesh/Ptr.h>
#include <kesh/Resource.h>
#include <kesh/Timer.h>

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

using namespace tovel;

namespace {

constexpr unsigned kWidth = 1280, kHeight = 720, kFps = 60;
constexpr std::size_t kFrames = 180;

Engine* engine = nullptr;

// The CPU time of every thread of the process (the driver's and the
// encoder's too), in seconds: what a stage costs however busy the machine
// is with others.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Wall-clock frames a second and CPU milliseconds a frame of a stage.
struct Stage {
  double fps = 0.0;
  double cpuMs = 0.0;
};

template <typename Run>
Stage measure(std::size_t frames, Run run) {
  kesh::Timer timer;
  timer.start();
  const double cpu = cpuSeconds();
  if (!run())
    return {};
  return {double(frames) / timer.getTime(), (cpuSeconds() - cpu) * 1000.0 / double(frames)};
}

void drawFrame(show::Player& player, GL::FramebufferCanvas& canvas, std::size_t k) {
  player.setTime(double(k) / kFps);
  player.advance();
  canvas.begin();
  player.render();
  canvas.end();
}

// Encodes the pictures into `path`; zero on failure.
template <typename Add>
Stage encodeAll(const char* path, std::size_t count, Add add) {
  video::VideoFormat format;
  format.width = kWidth;
  format.height = kHeight;
  format.fps = kFps;
  std::string error;
  kesh::Ptr<video::VideoEncoder> encoder = video::VideoEncoder::open(path, format, error);
  if (!encoder)
    return {};
  return measure(count, [&] {
    for (std::size_t k = 0; k < count; k++)
      if (!add(*encoder, k))
        return false;
    return encoder->finish();
  });
}

void renderSideBySide(benchmark::State& state) {
  if (!engine) {
    state.SkipWithError("no display");
    return;
  }
  GL::ContextSettings settings;
  settings.width = 160;
  settings.height = 120;
  settings.flags = GL::ContextSettings::WINDOWED | GL::ContextSettings::HIDDEN;
  if (!engine->getSession() && !engine->openWindow(settings, Session::RENDERER)) {
    state.SkipWithError("no window");
    return;
  }
  kesh::Ptr<show::Show> show(kesh::Resource<show::Show>::load("brindel"));
  if (!show) {
    state.SkipWithError("no show brindel (run from the repository root)");
    return;
  }
  show::Player player(std::move(show));
  kesh::Ptr<GL::FramebufferCanvas> canvas = GL::FramebufferCanvas::create(kWidth, kHeight);
  kesh::Ptr<video::YuvConverter> converter =
      canvas ? video::YuvConverter::create(*canvas, video::YuvConverter::Matrix::BT709) : nullptr;
  if (!converter) {
    state.SkipWithError("no canvas or converter");
    return;
  }

  // The frames every stage sees, drawn once untimed.
  std::vector<std::vector<std::uint8_t>> rgba(kFrames), yuv(kFrames);
  for (std::size_t k = 0; k < kFrames; k++) {
    drawFrame(player, *canvas, k);
    canvas->readPixels(rgba[k]);
    converter->convert();
    const std::uint8_t* bytes = converter->map();
    yuv[k].assign(bytes, bytes + converter->getPictureSize());
    converter->unmap();
  }

  for (auto _ : state) {
    const Stage draw = measure(kFrames, [&] {
      for (std::size_t k = 0; k < kFrames; k++)
        drawFrame(player, *canvas, k);
      glFinish();
      return true;
    });
    // Taking one drawn frame out: converted and read back, or read back as
    // RGBA (rows flipped on the CPU).
    const Stage convert = measure(kFrames, [&] {
      for (std::size_t k = 0; k < kFrames; k++) {
        converter->convert();
        converter->map();
        converter->unmap();
      }
      return true;
    });
    std::vector<std::uint8_t> pixels;
    const Stage read = measure(kFrames, [&] {
      for (std::size_t k = 0; k < kFrames; k++)
        canvas->readPixels(pixels);
      return true;
    });
    std::vector<std::uint8_t> planes(converter->getPictureSize());
    const Stage plain = measure(kFrames, [&] {
      for (std::size_t k = 0; k < kFrames; k++) {
        canvas->readPixels(pixels);
        video::convertToYuv420(pixels.data(), std::ptrdiff_t(kWidth) * 4, kWidth, kHeight,
                               video::YuvMatrix::BT709, planes.data());
      }
      return true;
    });
    const Stage encode = encodeAll("/tmp/tovel-bench-encode.mp4", kFrames, [&](video::VideoEncoder& e, std::size_t k) {
      return e.addPicture(rgba[k].data());
    });
    const Stage encodeYuv = encodeAll("/tmp/tovel-bench-encode.mp4", kFrames, [&](video::VideoEncoder& e, std::size_t k) {
      return e.addYuvPicture(yuv[k].data());
    });
    const Stage renderRgba = encodeAll("/tmp/tovel-bench-encode.mp4", kFrames, [&](video::VideoEncoder& e, std::size_t k) {
      drawFrame(player, *canvas, k);
      canvas->readPixels(pixels);
      return e.addPicture(pixels.data());
    });

    video::RenderSettings settings;
    settings.output = "/tmp/tovel-bench-render.mp4";
    settings.width = kWidth;
    settings.height = kHeight;
    settings.fps = kFps;
    settings.to = double(kFrames) / kFps;
    std::string error;
    kesh::Ptr<video::ShowRenderer> renderer = video::ShowRenderer::open(player, settings, error);
    if (!renderer || encode.fps == 0.0 || encodeYuv.fps == 0.0 || renderRgba.fps == 0.0) {
      state.SkipWithError(renderer ? "encoding failed" : error.c_str());
      return;
    }
    const Stage render = measure(kFrames, [&] {
      while (renderer->renderFrame()) {
      }
      return renderer->finish();
    });
    if (render.fps == 0.0) {
      state.SkipWithError(renderer->getError().c_str());
      return;
    }
    const double serial = 1.0 / (1.0 / draw.fps + 1.0 / encode.fps);
    auto report = [&](const char* name, const Stage& stage) {
      state.counters[std::string(name) + "_fps"] = stage.fps;
      state.counters[std::string(name) + "_cpu_ms"] = stage.cpuMs;
    };
    report("draw", draw);
    report("convert", convert);
    report("read_rgba", read);
    report("convert_plain", plain);
    report("encode", encode);
    report("encode_yuv", encodeYuv);
    report("render_rgba", renderRgba);
    report("render", render);
    state.counters["serial_fps"] = serial;
    state.counters["ratio"] = render.fps / serial;
  }
  std::remove("/tmp/tovel-bench-encode.mp4");
  std::remove("/tmp/tovel-bench-render.mp4");
}

}  // namespace

BENCHMARK(renderSideBySide)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The engine lives for the whole run and goes last.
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
