// Where a render's time goes, side by side in one run, on the production's
// own show (data/brindel.show, its images and music) at 1280x720, 60 fps:
// - drawOnly: the frames drawn offscreen and finished (glFinish), nothing
//   read back; counter draw_fps.
// - encodeOnly: the same frames, drawn and read back beforehand, encoded
//   from RGBA (converted by swscale, as any raw-frame encoder must) to
//   H.264; encode_fps. encode_yuv_fps: from yuv420p already converted.
// - render: ShowRenderer, with the music, into an mp4; render_fps.
//   render_rgba_fps: the loop renders had before the GPU conversion (read
//   back RGBA, encode from it), without the music.
// - convert_fps: a drawn frame converted to yuv420p and read back, waited
//   for; read_rgba_fps: read back as RGBA instead.
// serial_fps is 1 / (1 / draw + 1 / encode): drawing and encoding one
// after the other. Target: ratio = render / serial at least 1.2 on two
// cores (taskset -c 0,1).
// Needs a display (Xvfb and DISPLAY), run from the repository root; keeps
// its frames in memory (about 1 GB) and writes its videos into /tmp.
#include <tovel/Engine.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/FramebufferCanvas.h>
#include <tovel/GL/Texture.h>
#include <tovel/Session.h>
#include <tovel/show/Player.h>
#include <tovel/show/Show.h>
#include <tovel/video/ShowRenderer.h>
#include <tovel/video/VideoEncoder.h>
#include <tovel/video/YuvConverter.h>

#include <kesh/Image.h>
#include <kesh/Ptr.h>
#include <kesh/Ref.h>
#include <kesh/Resource.h>
#include <kesh/Timer.h>

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace tovel;

namespace {

constexpr unsigned kWidth = 1280, kHeight = 720, kFps = 60;
constexpr std::size_t kFrames = 180;

Engine* engine = nullptr;

void drawFrame(show::Player& player, GL::FramebufferCanvas& canvas, std::size_t k) {
  player.setTime(double(k) / kFps);
  player.advance();
  canvas.begin();
  player.render();
  canvas.end();
}

// Encodes the pictures into `path`; the frames a second, 0 on failure.
template <typename Add>
double encodeAll(const char* path, std::size_t count, Add add) {
  video::VideoFormat format;
  format.width = kWidth;
  format.height = kHeight;
  format.fps = kFps;
  std::string error;
  kesh::Ptr<video::VideoEncoder> encoder = video::VideoEncoder::open(path, format, error);
  if (!encoder)
    return 0.0;
  kesh::Timer timer;
  timer.start();
  for (std::size_t k = 0; k < count; k++)
    if (!add(*encoder, k))
      return 0.0;
  if (!encoder->finish())
    return 0.0;
  return double(count) / timer.getTime();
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
  kesh::Ref<GL::Texture> colour = GL::Texture::createTarget(kWidth, kHeight, GL::Texture::TargetFormat::RGBA8);
  kesh::Ptr<GL::FramebufferCanvas> canvas = GL::FramebufferCanvas::create(*colour);
  kesh::Ptr<video::YuvConverter> converter = video::YuvConverter::create(*colour, video::YuvConverter::Matrix::BT709);
  if (!canvas || !converter) {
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
    kesh::Timer timer;
    timer.start();
    for (std::size_t k = 0; k < kFrames; k++)
      drawFrame(player, *canvas, k);
    glFinish();
    const double drawFps = double(kFrames) / timer.getTime();

    // Taking one drawn frame out: converted and read back, or read back as
    // RGBA (rows flipped on the CPU).
    timer.start();
    for (std::size_t k = 0; k < kFrames; k++) {
      converter->convert();
      converter->map();
      converter->unmap();
    }
    const double convertFps = double(kFrames) / timer.getTime();
    std::vector<std::uint8_t> pixels;
    timer.start();
    for (std::size_t k = 0; k < kFrames; k++)
      canvas->readPixels(pixels);
    const double readFps = double(kFrames) / timer.getTime();

    const double encodeFps = encodeAll("/tmp/tovel-bench-encode.mp4", kFrames, [&](video::VideoEncoder& e, std::size_t k) {
      return e.addPicture(rgba[k].data());
    });
    const double encodeYuvFps = encodeAll("/tmp/tovel-bench-encode.mp4", kFrames, [&](video::VideoEncoder& e, std::size_t k) {
      return e.addYuvPicture(yuv[k].data());
    });
    const double rgbaFps = encodeAll("/tmp/tovel-bench-encode.mp4", kFrames, [&](video::VideoEncoder& e, std::size_t k) {
      drawFrame(player, *canvas, k);
      canvas->readPixels(pixels);
      return e.addPicture(pixels.data());
    });

    video::RenderSettings render;
    render.output = "/tmp/tovel-bench-render.mp4";
    render.width = kWidth;
    render.height = kHeight;
    render.fps = kFps;
    render.to = double(kFrames) / kFps;
    std::string error;
    kesh::Ptr<video::ShowRenderer> renderer = video::ShowRenderer::open(player, render, error);
    if (!renderer || encodeFps == 0.0 || encodeYuvFps == 0.0 || rgbaFps == 0.0) {
      state.SkipWithError(renderer ? "encoding failed" : error.c_str());
      return;
    }
    timer.start();
    while (renderer->renderFrame()) {
    }
    if (!renderer->finish()) {
      state.SkipWithError(renderer->getError().c_str());
      return;
    }
    const double renderFps = double(renderer->getFramesDone()) / timer.getTime();
    const double serial = 1.0 / (1.0 / drawFps + 1.0 / encodeFps);
    state.counters["draw_fps"] = drawFps;
    state.counters["convert_fps"] = convertFps;
    state.counters["read_rgba_fps"] = readFps;
    state.counters["encode_fps"] = encodeFps;
    state.counters["encode_yuv_fps"] = encodeYuvFps;
    state.counters["render_rgba_fps"] = rgbaFps;
    state.counters["render_fps"] = renderFps;
    state.counters["serial_fps"] = serial;
    state.counters["ratio"] = renderFps / serial;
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
