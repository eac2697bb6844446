#pragma once

#include <tovel/Session.h>

#include <kesh/CodecRegistry.h>
#include <kesh/Library.h>
#include <kesh/Ptr.h>
#include <kesh/Reloadable.h>

namespace tovel::show {
class EffectTypes;
}

namespace tovel::sound {
class InstalledOpenALSound;
}

namespace tovel {

// What the whole engine shares, with one owner: the base library (with the
// codec registry, made current), the effect types, the sound system and the
// native window layer.
//
// Start-up (create), in this order:
//   1. the base library: its registry becomes current and gets the PNG
//      image, XML bitmap font and XML mesh codecs, "." for each family;
//   2. the engine's codecs, added to that registry in this order: vertex
//      shaders, fragment shaders, GLSL programs, render styles, terrains,
//      shows; "." for each family but terrains;
//   3. the built-in effect types (show::EffectTypes::addBuiltIn);
//   4. the reloader (kesh/Reloadable.h), made current: resources loaded
//      from files watch them from then on, and the main loop calls
//      getReloader()->update() once per frame. Without a file watch (the
//      kernel refuses one) the engine runs all the same, without reloading,
//      after a warning;
//   5. the sound system (sound::OpenALSound), installed behind sound::init
//      and the other operations; it opens no device until a player starts
//      its music;
//   6. the native window layer (GL::Ovik::init);
//   7. later, openWindow: the session (tovel/Session.h), which makes the
//      GL context and the renderers in its own order.
// Shutdown (the destructor) runs it backwards:
//   1. the session, if one is open, so nothing made on it outlives the
//      window (what the production made on it goes before, with the
//      production);
//   2. the native window layer (GL::Ovik::terminate);
//   3. the sound system: whatever still plays stops, the device closes and
//      the system installed before the engine's is installed again;
//   4. the reloader: nothing is watched any more;
//   5. the effect types: every effect made from them is gone by then;
//   6. the base library: every codec, the engine's first (the newest
//      first), then every search path; no registry is current afterwards.
// Whatever a caller added meanwhile (search paths, codecs) goes with it: a
// new engine after this one starts clean.
//
// One engine at a time: creating a second while one lives throws
// kesh::Exception "Another codec registry is current".
class Engine {
public:
  // Null after logging when a step fails ("." cannot be a search path, no
  // display); what was started is stopped again.
  [[nodiscard]] static kesh::Ptr<Engine> create();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine();

  // The current registry; a production adds its own codecs and search
  // paths here or through Resource<T>.
  kesh::CodecRegistry& getCodecs() { return library->getCodecs(); }
  const kesh::CodecRegistry& getCodecs() const { return library->getCodecs(); }

  // Null when files cannot be watched.
  kesh::Reloader* getReloader() const { return reloader.get(); }

  // Opens the window with the session's parts (Session::create) and keeps
  // the session until closeWindow() or the engine's end. Null, logged, when
  // it cannot be made or a window is open already (the open one stays).
  Session* openWindow(const GL::ContextSettings& settings, Session::Parts parts = Session::WIDGETS);
  // Destroys the session; whatever holds GL objects of it must be gone.
  void closeWindow() { session.reset(); }
  // Null while no window is open.
  Session* getSession() const { return session.get(); }
  // The built-in types; a production or a test adds its own here, and they
  // go with the engine.
  show::EffectTypes& getEffectTypes() { return *effectTypes; }

private:
  Engine() = default;

  kesh::Ptr<kesh::Library> library;
  kesh::Ptr<show::EffectTypes> effectTypes;
  kesh::Ptr<kesh::Reloader> reloader;
  kesh::Ptr<sound::InstalledOpenALSound> sound;
  bool windowLayerStarted = false;
  kesh::Ptr<Session> session;
};

}  // namespace tovel
