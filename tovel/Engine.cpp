/*
 * Starts the parts that the whole engine shares, one on top of the other, and takes them down in
 * reverse. create() fills a new Engine step by step and returns null at the first required step
 * that fails; only the file watch may be missing. openWindow() adds the session afterwards, and
 * the destructor handles a half-built engine as well as a full one.
 */
#include <tovel/Engine.h>

#include <tovel/GL/Ovik/Ovik.h>
#include <tovel/GL/Shader.h>
#include <tovel/GL/ShaderCodec.h>
#include <tovel/GL/ShaderProgram.h>
#include <tovel/GL/ShaderProgramCodec.h>
#include <tovel/show/EffectTypes.h>
#include <tovel/show/ShowCodec.h>
#include <tovel/sound/OpenALSound.h>
#include <tovel/render/Style.h>
#include <tovel/render/StyleCodec.h>
#include <tovel/render/Terrain.h>
#include <tovel/render/TerrainCodec.h>

#include <kesh/Log.h>

namespace tovel {

kesh::Ptr<Engine> Engine::create() {
  // Owned from the start, so that each early return runs the destructor on whatever exists by
  // then.
  kesh::Ptr<Engine> engine(new Engine());
  engine->library = kesh::Library::create();
  if (!engine->library)
    return nullptr;

  kesh::CodecRegistry& codecs = engine->getCodecs();
  codecs.add(kesh::Ptr<GL::VertexShaderCodec>(new GL::VertexShaderCodec()));
  codecs.add(kesh::Ptr<GL::FragmentShaderCodec>(new GL::FragmentShaderCodec()));
  codecs.add(kesh::Ptr<GL::ShaderProgramCodec>(new GL::ShaderProgramCodec()));
  codecs.add(kesh::Ptr<render::StyleCodec>(new render::StyleCodec()));
  codecs.add(kesh::Ptr<render::TerrainCodec>(new render::TerrainCodec()));
  codecs.add(kesh::Ptr<show::ShowCodec>(new show::ShowCodec()));
  // Terrains get no default search path.
  if (!codecs.addSearchPath<GL::VertexShader>(".") || !codecs.addSearchPath<GL::FragmentShader>(".") ||
      !codecs.addSearchPath<GL::ShaderProgram>(".") || !codecs.addSearchPath<render::Style>(".") ||
      !codecs.addSearchPath<show::Show>("."))
    return nullptr;

  engine->effectTypes.reset(new show::EffectTypes());
  engine->effectTypes->addBuiltIn();

  engine->reloader = kesh::Reloader::create();
  if (engine->reloader)
    engine->reloader->makeCurrent();
  else
    kesh::Log::warning("Files are not watched: changes show after a restart");

  engine->sound.reset(new sound::InstalledOpenALSound());

  if (!GL::Ovik::init())
    return nullptr;
  // Set only once init() has succeeded, so after a failure there the destructor does not terminate
  // the layer.
  engine->windowLayerStarted = true;
  return engine;
}

Session* Engine::openWindow(const GL::ContextSettings& settings, Session::Parts parts) {
  // While one is open the window layer refuses a second window: the open
  // session stays.
  kesh::Ptr<Session> made = Session::create(settings, parts);
  if (!made)
    return nullptr;
  session = std::move(made);
  return session.get();
}

Engine::~Engine() {
  // Explicit, since members are destroyed only after this body: left to that, the session would
  // outlive the window layer terminated below.
  session.reset();
  if (windowLayerStarted) {
    (void)GL::Ovik::terminate();
  }
  sound.reset();
  reloader.reset();
  effectTypes.reset();
  library.reset();
}

}  // namespace tovel
