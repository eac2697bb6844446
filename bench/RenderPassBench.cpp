// GL calls per frame while the production's image effect plays, from the
// state cache's call counter. Needs an X display (Xvfb will do).
//
// Counters: calls = every counted GL call of the frame (state, projection
// and the quad); state = the pass's state calls alone, which the cache
// must keep at one (the current colour) for an unchanged pass.
#include <tovel/Session.h>
#include <tovel/show/ImageEffect.h>
#include <tovel/show/EffectTypes.h>

#include <tovel/GL/Context.h>
#include <tovel/GL/Ovik/Ovik.h>
#include <tovel/GL/Renderer.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/GL/StateCache.h>
#include <tovel/GL/Texture.h>
#include <tovel/show/EffectType.h>

#include <kesh/Image.h>
#include <kesh/Library.h>
#include <kesh/Ptr.h>

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdio>

using tovel::GL::GLCallKind;
using tovel::GL::StateCache;

namespace {

std::uint64_t stateCalls() {
  std::uint64_t n = 0;
  for (unsigned k = 0; k < unsigned(GLCallKind::COUNT); k++) {
    GLCallKind kind = GLCallKind(k);
    if (kind != GLCallKind::MATRIX && kind != GLCallKind::ATTRIBUTE_STACK && kind != GLCallKind::DRAW)
      n += StateCache::getCallCount(kind);
  }
  return n;
}

void BM_ImageEffectFrame(benchmark::State& state) {
  namespace GL = tovel::GL;
  // Once per process; the window layer ends itself at exit.
  static const bool windowLayer = GL::Ovik::init() == 1;
  if (!windowLayer) {
    state.SkipWithError("no display");
    return;
  }
  // The names of what the session makes, and its codecs.
  kesh::Ptr<kesh::Library> library = kesh::Library::create();
  GL::ContextSettings settings;
  settings.width = 640;
  settings.height = 480;
  settings.colorBits = 24;
  settings.depthBits = 24;
  kesh::Ptr<tovel::Session> session = tovel::Session::create(settings, tovel::Session::RENDERER);
  if (!session) {
    state.SkipWithError("no GL context");
    return;
  }
  {
    kesh::Ref<kesh::Image> image(new kesh::Image(kesh::RGB888, 256, 256));
    for (std::uint32_t i = 0; i < image->getPixelDataSize(); i++)
      image->getPixels()[i] = std::uint8_t(i * 7);
    kesh::Ref<GL::Texture> texture(GL::Texture::createInstance(*image, GL::Texture::MIPMAPPED, "bench"));
    // The engine's own "Image" type when an engine runs; else one held for
    // this benchmark, which goes with it (after the effect).
    tovel::show::EffectTypes ownTypes;
    tovel::show::EffectType* type = tovel::show::EffectType::find("Image");
    if (!type)
      type = &ownTypes.add<tovel::show::ImageEffect>("Image");
    kesh::Ptr<tovel::show::Effect> effect(type->createEffect("bench image"));
    effect->setDuration(1e9);
    effect->findProperty("Image")->createKey(0, "bench");
    effect->findProperty("Alpha")->createKey(0, "1");

    GL::ScreenCanvas canvas;
    auto frame = [&] {
      effect->advance(1.0);
      canvas.begin();
      effect->render();
      canvas.end();
    };
    frame();  // the first frame sends the whole state
    glFinish();
    StateCache::resetCallCounts();
    std::uint64_t frames = 0;
    for (auto _ : state) {
      frame();
      glFinish();
      frames++;
    }
    const double calls = double(StateCache::getCallCount()) / double(frames);
    const double stateOnly = double(stateCalls()) / double(frames);
    state.counters["calls"] = calls;
    state.counters["state"] = stateOnly;
    state.counters["color"] = double(StateCache::getCallCount(GLCallKind::COLOR)) / double(frames);
    state.counters["draw"] = double(StateCache::getCallCount(GLCallKind::DRAW)) / double(frames);
    if (stateOnly != 1.0 || StateCache::getCallCount(GLCallKind::COLOR) != frames)
      state.SkipWithError("an unchanged pass must send one colour call per frame and nothing else");
  }
}
BENCHMARK(BM_ImageEffectFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
