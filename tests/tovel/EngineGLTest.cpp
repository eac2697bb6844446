// The engine object: which codec families it starts with, that everything
// given to one engine is gone with it, and the order of its shutdown. Needs
// a display for the window layer.
#include <tovel/Engine.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/ShaderProgram.h>
#include <tovel/GL/Ovik/Ovik.h>
#include <tovel/GL/Renderer.h>
#include <tovel/GL/Shader.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/EffectTypes.h>
#include <tovel/show/NullEffect.h>
#include <tovel/show/Show.h>
#include <tovel/sound/Sound.h>
#include <tovel/render/Style.h>
#include <tovel/render/Terrain.h>

#include <kesh/CodecRegistry.h>
#include <kesh/Exception.h>
#include <kesh/Font.h>
#include <kesh/Image.h>
#include <kesh/Mesh.h>
#include <kesh/Ptr.h>
#include <kesh/Ref.h>
#include <kesh/Resource.h>
#include <kesh/Trackable.h>

#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the search paths of one resource type into strings, in the order the type holds them, so
// a whole list can be compared at once. The paths are read through a static call, not through an
// engine, so a path that outlived its engine would show up here.
template <typename T>
std::vector<std::string> searchPaths() {
  std::vector<std::string> result;
  for (const kesh::Path& p : kesh::Resource<T>::getSearchPaths())
    result.push_back(p.asString());
  return result;
}

// Reads the names out of the given engine's own registry. The tests compare the result by
// position, so an extra, missing or reordered codec fails them.
template <typename T>
std::vector<std::string> codecNames(const tovel::Engine& engine) {
  std::vector<std::string> names;
  for (const kesh::ResourceCodec<T>* codec : engine.getCodecs().getCodecs<T>())
    names.push_back(codec->getName());
  return names;
}

// The complete list, not just its first entry: a second path left behind "." makes the comparison
// fail.
const std::vector<std::string> kDot{"."};

// Opens a 64x48 window with a renderer. The pointer is borrowed: the session ends with the engine,
// so don't use it after the engine is reset. A second call while a window is open returns null.
tovel::Session* openWindow(tovel::Engine& engine) {
  tovel::GL::ContextSettings settings;
  settings.width = 64;
  settings.height = 48;
  settings.colorBits = 24;
  return engine.openWindow(settings, tovel::Session::RENDERER);
}

// Says, as the context lets go of it, what was still up.
class ShutdownWitness : public tovel::GL::LightingSource {
public:
  // Keeps a reference, so the vector must still exist when the context is destroyed.
  explicit ShutdownWitness(std::vector<std::string>& seen) : seen(seen) {}
  ~ShutdownWitness() override {
    // Records all three states in one string at a single moment, so one comparison settles the
    // order of the shutdown.
    seen.push_back(std::string("context goes; renderer ") + (tovel::GL::Renderer::get() ? "there" : "gone") +
                   "; window layer " + (tovel::GL::Ovik::isInitialized() ? "up" : "down") + "; codecs " +
                   (kesh::CodecRegistry::getCurrent() ? "there" : "gone"));
  }
  // The test uses nothing from these two functions; the witness is installed for its destructor.
  std::string getLightingSignature() override { return std::string(); }
  std::string getLightingCode(const std::string&) override { return std::string(); }

private:
  std::vector<std::string>& seen;
};

}  // namespace

TEST(Engine, startsEveryCodecFamilyWithDot) {
  kesh::Ptr<tovel::Engine> engine = tovel::Engine::create();
  ASSERT_TRUE(engine);
  // Compares addresses: the current registry has to be the very object inside this engine.
  EXPECT_EQ(kesh::CodecRegistry::getCurrent(), &engine->getCodecs());
  EXPECT_TRUE(tovel::GL::Ovik::isInitialized());
  EXPECT_EQ(searchPaths<kesh::Image>(), kDot);
  EXPECT_EQ(searchPaths<kesh::Font>(), kDot);
  EXPECT_EQ(searchPaths<kesh::Mesh>(), kDot);
  EXPECT_EQ(searchPaths<tovel::GL::VertexShader>(), kDot);
  EXPECT_EQ(searchPaths<tovel::GL::FragmentShader>(), kDot);
  EXPECT_EQ(searchPaths<tovel::GL::ShaderProgram>(), kDot);
  EXPECT_EQ(searchPaths<tovel::render::Style>(), kDot);
  EXPECT_EQ(searchPaths<tovel::show::Show>(), kDot);
  // Of the families checked here, only terrain starts without a search path, although it does have
  // a codec, as checked below.
  EXPECT_TRUE(searchPaths<tovel::render::Terrain>().empty());
  EXPECT_EQ(codecNames<kesh::Image>(*engine), (std::vector<std::string>{"JPEG image codec", "PNG image codec"}));
  EXPECT_EQ(codecNames<kesh::Font>(*engine), (std::vector<std::string>{"FreeType font codec", "XML font codec"}));
  EXPECT_EQ(codecNames<kesh::Mesh>(*engine), std::vector<std::string>{"XML mesh codec"});
  EXPECT_EQ(codecNames<tovel::GL::VertexShader>(*engine), std::vector<std::string>{"GLSL vertex shader codec"});
  EXPECT_EQ(codecNames<tovel::GL::FragmentShader>(*engine), std::vector<std::string>{"GLSL fragment shader codec"});
  EXPECT_EQ(codecNames<tovel::GL::ShaderProgram>(*engine), std::vector<std::string>{"XML GLSL program codec"});
  EXPECT_EQ(codecNames<tovel::render::Style>(*engine), std::vector<std::string>{"XML render style codec"});
  EXPECT_EQ(codecNames<tovel::render::Terrain>(*engine), std::vector<std::string>{"XML terrain codec"});
  EXPECT_EQ(codecNames<tovel::show::Show>(*engine), std::vector<std::string>{"Demo show XML codec"});
}

// Two engines, one after the other, each load through their own codecs
// what they were pointed at; what the first was given is gone in the
// second.
TEST(Engine, aSecondEngineStartsCleanAndLoadsThroughItsOwnCodecs) {
  // Both directories hold the same two file names with different contents, one vertex against
  // three and ftransform() against vec4(0.0), so a loaded result tells which directory it came
  // from.
  test::TempDir first, second;
  first.write("shape.mesh", R"(<mesh version="1"><vertex/></mesh>)");
  first.write("plain.vs", "void main() { gl_Position = ftransform(); }\n");
  second.write("shape.mesh", R"(<mesh version="1"><vertex/><vertex/><vertex/></mesh>)");
  second.write("plain.vs", "void main() { gl_Position = vec4(0.0); }\n");

  {
    // The inner scope ends the first engine before the second starts. The mesh and the shader are
    // declared after it and are therefore released before it.
    kesh::Ptr<tovel::Engine> engine = tovel::Engine::create();
    ASSERT_TRUE(engine);
    ASSERT_TRUE(kesh::Resource<kesh::Mesh>::addSearchPath(first.path()));
    ASSERT_TRUE(tovel::GL::VertexShader::addSearchPath(first.path()));
    kesh::Ptr<kesh::Mesh> mesh(kesh::Resource<kesh::Mesh>::load("shape"));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->vertices.size(), 1u);
    kesh::Ref<tovel::GL::VertexShader> shader(tovel::GL::VertexShader::load("plain"));
    ASSERT_TRUE(shader);
    EXPECT_EQ(shader->getText(), "void main() { gl_Position = ftransform(); }\n");
  }
  // A new engine cannot start while a registry is current, so the second create() below depends on
  // this.
  EXPECT_EQ(kesh::CodecRegistry::getCurrent(), nullptr);
  EXPECT_FALSE(tovel::GL::Ovik::isInitialized());

  kesh::Ptr<tovel::Engine> engine = tovel::Engine::create();
  ASSERT_TRUE(engine);
  EXPECT_EQ(searchPaths<kesh::Mesh>(), kDot);
  EXPECT_EQ(searchPaths<tovel::GL::VertexShader>(), kDot);
  // Asked before the second directory is added: neither the first engine's path nor the mesh it
  // loaded may answer. Since "." is searched, the test's working directory must not contain a
  // shape.mesh.
  EXPECT_EQ(kesh::Resource<kesh::Mesh>::load("shape"), nullptr);
  ASSERT_TRUE(kesh::Resource<kesh::Mesh>::addSearchPath(second.path()));
  ASSERT_TRUE(tovel::GL::VertexShader::addSearchPath(second.path()));
  kesh::Ptr<kesh::Mesh> mesh(kesh::Resource<kesh::Mesh>::load("shape"));
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->vertices.size(), 3u);
  kesh::Ref<tovel::GL::VertexShader> shader(tovel::GL::VertexShader::load("plain"));
  ASSERT_TRUE(shader);
  EXPECT_EQ(shader->getText(), "void main() { gl_Position = vec4(0.0); }\n");
}

// A window left open goes first, its renderer before its context, while
// the window layer and the codecs are still there; then the window layer,
// then the codecs.
TEST(Engine, shutdownEndsALeftWindowBeforeTheWindowLayerAndTheCodecs) {
  kesh::Ptr<tovel::Engine> engine = tovel::Engine::create();
  ASSERT_TRUE(engine);
  tovel::Session* session = openWindow(*engine);
  ASSERT_TRUE(session);
  EXPECT_EQ(engine->getSession(), session);
  EXPECT_EQ(tovel::GL::Context::get(), &session->getContext());
  EXPECT_EQ(tovel::GL::Renderer::get(), session->getRenderer());
  std::vector<std::string> seen;
  // Ownership passes to the context, so the witness is destroyed when the context gives it up.
  session->getContext().setLightingSource(kesh::Ptr<tovel::GL::LightingSource>(new ShutdownWitness(seen)));
  // The reset has to be explicit: seen is declared after engine, so at the end of the test it
  // would be destroyed first, while the witness still had to write to it.
  engine.reset();
  // Expects exactly one entry, so the witness must have gone once, and during the reset.
  EXPECT_EQ(seen, std::vector<std::string>{"context goes; renderer gone; window layer up; codecs there"});
  EXPECT_EQ(tovel::GL::Context::get(), nullptr);
  EXPECT_EQ(tovel::GL::Renderer::get(), nullptr);
  EXPECT_FALSE(tovel::GL::Ovik::isInitialized());
  EXPECT_EQ(kesh::CodecRegistry::getCurrent(), nullptr);
}

// A second engine while one runs is a mistake; the running one and its
// context are untouched by the attempt. So is a second window.
TEST(Engine, aSecondEngineWhileOneRunsIsRefusedAndHarmsNothing) {
  kesh::Ptr<tovel::Engine> engine = tovel::Engine::create();
  ASSERT_TRUE(engine);
  tovel::Session* session = openWindow(*engine);
  ASSERT_TRUE(session);
  tovel::GL::Context* context = tovel::GL::Context::get();
  // A second window is refused with a null pointer, whereas a second engine is refused with an
  // exception.
  EXPECT_EQ(openWindow(*engine), nullptr);
  EXPECT_EQ(engine->getSession(), session);
  try {
    (void)tovel::Engine::create();
    // Reached only if create() did not throw. The failure is not fatal, so the checks after the
    // block still run.
    ADD_FAILURE() << "a second engine started";
  } catch (const kesh::Exception& e) {
    EXPECT_STREQ(e.what(), "Another codec registry is current");
  }
  // The failed attempt must not undo shared state on its way out: context, window layer, current
  // registry and search paths all still belong to the first engine.
  EXPECT_EQ(tovel::GL::Context::get(), context);
  EXPECT_TRUE(tovel::GL::Ovik::isInitialized());
  EXPECT_EQ(kesh::CodecRegistry::getCurrent(), &engine->getCodecs());
  EXPECT_EQ(searchPaths<tovel::show::Show>(), kDot);
}

// The sound system and the effect types, the engine's own and those a
// caller gave it, live exactly as long as the engine: nothing is left for
// the process's exit.
TEST(Engine, ownsTheSoundSystemAndTheEffectTypes) {
  using tovel::show::EffectType;
  // Checked before any engine exists, so that what is found inside the scope can only have come
  // from the engine.
  ASSERT_EQ(tovel::sound::SoundSystem::installed(), nullptr);
  ASSERT_EQ(EffectType::find("Null effect"), nullptr);
  {
    kesh::Ptr<tovel::Engine> engine = tovel::Engine::create();
    ASSERT_TRUE(engine);
    EXPECT_NE(tovel::sound::SoundSystem::installed(), nullptr);
    std::vector<EffectType*> types;
    EffectType::collect(types);
    std::vector<std::string> names;
    for (EffectType* type : types)
      names.push_back(type->getName());
    // The expected names are in alphabetical order, and the comparison depends on that order.
    EXPECT_EQ(names, (std::vector<std::string>{"Clear screen", "Image", "Layer", "Null effect", "Remote tracks",
                                               "Scene", "Shader", "Text"}));
    // The engine owns the added type and returns a reference, which is valid only inside this
    // scope. The static find() sees the new type at once.
    EffectType& own = engine->getEffectTypes().add<tovel::show::NullEffect>("Engine test effect");
    EXPECT_EQ(EffectType::find("Engine test effect"), &own);
    // Declared after the engine, so the effect is destroyed before the type it refers to.
    kesh::Ptr<tovel::show::Effect> made = own.createEffect("made");
    ASSERT_TRUE(made);
    EXPECT_EQ(&made->getType(), &own);
  }
  EXPECT_EQ(tovel::sound::SoundSystem::installed(), nullptr);
  EXPECT_EQ(EffectType::find("Null effect"), nullptr);
  EXPECT_EQ(EffectType::find("Engine test effect"), nullptr);
}
