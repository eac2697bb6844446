#include "Demo.h"

#include <kesh/Font.h>
#include <kesh/Image.h>
#include <kesh/Log.h>
#include <kesh/Mesh.h>
#include <kesh/Resource.h>
#include <tovel/Engine.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/Shader.h>
#include <tovel/editor/Editor.h>
#include <tovel/editor/SyncPanel.h>
#include <tovel/render/Style.h>
#include <tovel/render/Terrain.h>
#include <tovel/show/Player.h>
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
  // The widget renderer loads the font named "default"; every widget is
  // sized by it.
  if (!engine.openWindow(settings))
    return false;

  // A show given by path is read once the context is there: its images
  // become textures as it is read. A file that cannot be read ends the
  // program before anything plays (main has checked that it exists).
  kesh::Ptr<tovel::show::Show> show;
  if (!options.showPath.empty()) {
    show = tovel::show::Show::read(kesh::Path(options.showPath));
    if (!show)
      return false;
  }

  editor = show ? tovel::editor::Editor::create(std::move(show)) : tovel::editor::Editor::create("brindel");
  if (!editor)
    return false;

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

  if (!editor->getPlayer().startMusic())
    kesh::Log::warning("Running without sound");
  return true;
}

// The editor holds widgets and GL objects of the window.
Demo::~Demo() {
  editor.reset();
  engine.closeWindow();
}
