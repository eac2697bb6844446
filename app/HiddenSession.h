#pragma once

#include "CommandLine.h"

#include <kesh/Ptr.h>

namespace tovel {
class Engine;
class Session;
namespace show {
class Show;
}
}  // namespace tovel

// What the commands that draw a show without showing it share (a render,
// a pack): a hidden window of `width` by `height` that only carries the GL
// context, never shown; null when it cannot be made.
tovel::Session* openHiddenSession(tovel::Engine& engine, unsigned width, unsigned height);

// The command line's show, or the show "brindel" when none is given, read
// once the context is there (its images become textures); null after
// "brindel: cannot load the show to PURPOSE" on standard error.
kesh::Ptr<tovel::show::Show> loadCommandShow(const CommandLine& command, const char* purpose);
