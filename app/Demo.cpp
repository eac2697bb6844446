#include "Demo.h"

#include <kesh/Font.h>
#include <kesh/Image.h>
#include <kesh/Log.h>
#include <kesh/Mesh.h>
#include <kesh/Reloadable.h>
#include <kesh/Resource.h>
#include <tovel/Engine.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/Shader.h>
#if TOVEL_EDITOR
#include <tovel/editor/Editor.h>
#include <tovel/editor/SyncPanel.h>
#endif
#include <tovel/GL/Key.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/render/Style.h>
#include <tovel/render/Terrain.h>
#include <tovel/show/Player.h>
#include <tovel/show/PlayerSync.h>
#include <tovel/show/Show.h>

Demo::Demo(tovel::Engine& engine, const Options& options) : engine(engine), options(options) {}

bool Demo::init() {
  // A missing data folder only logs; the assets may still be found in ".".
  // Every family: images, fonts, shows, shaders, programs, meshes,
  // terrains and styles. Said once when there is no such folder.
  kesh::CodecRegistry::getCurrent()->addSearchPathToAll("data");

  tovel::GL::ContextSettings settings;
  settings.width = options.width;
  settings.height = options.height;
  settings.colorBits = 32;
  settings.depthBits = 32;
  settings.stencilBits = 0;
  settings.samples = 0;
  settings.flags = options.windowed ? tovel::GL::ContextSettings::WINDOWED : 0;
#if TOVEL_EDITOR
  // The widget renderer loads the font named "default"; every widget is
  // sized by it.
  if (!engine.openWindow(settings))
    return false;
#else
  if (!engine.openWindow(settings, tovel::Session::RENDERER))
    return false;
#endif

  // A show given by path is read once the context is there: its images
  // become textures as it is read. A file that cannot be read ends the
  // program before anything plays (main has checked that it exists).
  kesh::Ptr<tovel::show::Show> show;
  if (!options.showPath.empty()) {
    show = tovel::show::Show::read(kesh::Path(options.showPath));
    if (!show)
      return false;
  }

#if TOVEL_EDITOR
  editor = show ? tovel::editor::Editor::create(std::move(show)) : tovel::editor::Editor::create("brindel");
  if (!editor)
    return false;
  tovel::show::Player& playing = editor->getPlayer();
#else
  if (!show) {
    show = kesh::Ptr<tovel::show::Show>(kesh::Resource<tovel::show::Show>::load("brindel"));
    if (!show) {
      kesh::Log::error("Cannot load show %s", "brindel");
      return false;
    }
  }
  tovel::GL::Context& context = *tovel::GL::Context::get();
  context.setTitle(show->getTitle());
  // A show without music needs no sound device, and so does not open one.
  const bool silent = show->getMusicPath().isEmpty();
  player = new tovel::show::Player(std::move(show));
  context.keyPressedSignal.connect(this, &Demo::onKeyPressed);
  context.closeRequestSignal.connect(this, &Demo::onCloseRequest);
  tovel::show::Player& playing = *player;
  if (options.syncServer) {
    kesh::Log::error("This player has no editor to listen for demos with '--sync'; give it an editor's address");
    return false;
  }
  if (!options.syncHost.empty())
    follower = std::make_unique<tovel::show::PlayerSync>(playing, options.syncHost, options.syncPort);
  if (silent)
    return true;
#endif

#if TOVEL_EDITOR
  if (!options.syncHost.empty()) {
    editor->keepRunningAtEnd();
    if (!editor->getSyncPanel()->follow(options.syncHost, options.syncPort))
      return false;
  }
  if (options.syncServer) {
    tovel::editor::SyncPanel& sync = *editor->getSyncPanel();
    sync.setRowsPerBeat(options.rowsPerBeat);
    if (!sync.start(options.syncAddress, options.syncPort))
      return false;
  }

#endif
  if (!playing.startMusic())
    kesh::Log::warning("Running without sound");
  return true;
}

#if TOVEL_EDITOR
void Demo::run(const volatile std::sig_atomic_t* stop) {
  editor->run(stop);
}
#else
void Demo::run(const volatile std::sig_atomic_t* stop) {
  // The release player has nothing to keep: a signal simply ends it.
  player->togglePause();
  while (!quit && !(stop && *stop)) {
    if (kesh::Reloader* reloader = engine.getReloader())
      reloader->update();
    player->readClock();
    // A follower plays on past the end: the editor's playhead rules.
    if (follower)
      follower->step();
    else if (player->hasEnded())
      return;
    player->advance();
    tovel::GL::ScreenCanvas screen;
    screen.begin();
    player->render();
    screen.end();
    tovel::GL::Context* context = tovel::GL::Context::get();
    if (!context || !context->update())
      return;
  }
}

void Demo::onKeyPressed(tovel::GL::Key key, bool pressed) {
  if (!pressed)
    return;
  if (key == tovel::GL::ESCAPE) {
    quit = true;
  } else if (key == tovel::GL::TAB && !toldNoEditor) {
    toldNoEditor = true;
    kesh::Log::warning("This player has no editor: Tab does nothing");
  }
}

bool Demo::onCloseRequest() {
  // Refused: the loop ends after this frame and the program shuts down in
  // order.
  quit = true;
  return false;
}
#endif

// The editor (or the player) holds GL objects of the window.
Demo::~Demo() {
#if TOVEL_EDITOR
  editor.reset();
#else
  player.reset();
#endif
  engine.closeWindow();
}
