/*
 * Opens a window that stays hidden and loads the command's show; the window comes first, because
 * reading the show needs its GL context.
 */
#include "HiddenSession.h"

#include <kesh/Resource.h>
#include <tovel/Engine.h>
#include <tovel/show/Show.h>

#include <cstdio>

tovel::Session* openHiddenSession(tovel::Engine& engine, unsigned width, unsigned height) {
  tovel::GL::ContextSettings settings;
  settings.width = width;
  settings.height = height;
  settings.colorBits = 32;
  settings.depthBits = 32;
  settings.samples = 0;
  // WINDOWED is set as well, since flags without it ask for full screen.
  settings.flags = tovel::GL::ContextSettings::WINDOWED | tovel::GL::ContextSettings::HIDDEN;
  return engine.openWindow(settings, tovel::Session::RENDERER);
}

kesh::Ptr<tovel::show::Show> loadCommandShow(const CommandLine& command, const char* purpose) {
  kesh::Ptr<tovel::show::Show> show;
  if (!command.options.showPath.empty())
    show = tovel::show::Show::read(kesh::Path(command.options.showPath));
  else
    show = kesh::Ptr<tovel::show::Show>(kesh::Resource<tovel::show::Show>::load("brindel"));
  // One test covers both ways of loading, and the caller still has to handle the null.
  if (!show)
    std::fprintf(stderr, "brindel: cannot load the show to %s\n", purpose);
  return show;
}
