#include "Demo.h"

#include "ImageEffect.h"
#include "Music.h"

#include <kesh/Font.h>
#include <kesh/Image.h>
#include <kesh/Log.h>
#include <kesh/Resource.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/Renderer.h>
#include <tovel/UI/Renderer.h>
#include <tovel/demo/Editor.h>
#include <tovel/demo/EffectType.h>
#include <tovel/demo/Show.h>

bool Demo::init() {
  // A missing data folder only logs; the assets may still be found in ".".
  kesh::Resource<kesh::Image>::addSearchPath("data");
  kesh::Resource<kesh::Font>::addSearchPath("data");
  kesh::Resource<tovel::demo::Show>::addSearchPath("data");

  tovel::GL::ContextSettings settings;
  settings.width = 640;
  settings.height = 480;
  settings.colorBits = 32;
  settings.depthBits = 32;
  settings.stencilBits = 0;
  settings.samples = 0;
  settings.flags = 0;
  if (!tovel::GL::Context::create(settings))
    return false;

  if (!tovel::GL::Renderer::create())
    return false;

  // Registers itself by name before the editor reads the registry; lives
  // for the whole run.
  new tovel::demo::EffectTemplate<ImageEffect>("Image");

  // Loads the font named "default"; every widget is sized by it.
  if (!tovel::UI::Renderer::create())
    return false;

  if (!tovel::demo::Editor::create("brindel"))
    return false;

  if (!startMusic())
    kesh::Log::warning("Running without sound");
  return true;
}

Demo::~Demo() {
  stopMusic();
  tovel::demo::Editor::destroy();
  tovel::UI::Renderer::destroy();
  tovel::GL::Renderer::destroy();
  tovel::GL::Context::destroy();
}
