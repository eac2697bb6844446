#include "Demo.h"

#include <kesh/Font.h>
#include <kesh/Image.h>
#include <kesh/Log.h>
#include <kesh/Mesh.h>
#include <kesh/Resource.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/Renderer.h>
#include <tovel/GL/Shader.h>
#include <tovel/UI/Renderer.h>
#include <tovel/editor/Editor.h>
#include <tovel/render/Style.h>
#include <tovel/render/Terrain.h>
#include <tovel/show/Player.h>
#include <tovel/show/Show.h>

Demo::Demo(const Options& options) : options(options) {}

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
  if (!tovel::GL::Context::create(settings))
    return false;

  if (!tovel::GL::Renderer::create())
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

  // Loads the font named "default"; every widget is sized by it.
  if (!tovel::UI::Renderer::create())
    return false;

  if (show ? !tovel::editor::Editor::create(std::move(show)) : !tovel::editor::Editor::create("brindel"))
    return false;

  if (!tovel::editor::Editor::get()->getPlayer().startMusic())
    kesh::Log::warning("Running without sound");
  return true;
}

Demo::~Demo() {
  tovel::editor::Editor::destroy();
  tovel::UI::Renderer::destroy();
  tovel::GL::Renderer::destroy();
  tovel::GL::Context::destroy();
}
