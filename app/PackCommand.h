#pragma once

#include "CommandLine.h"

namespace tovel {
class Engine;
}

// `brindel --pack OUT.pack [SHOW]`: reads the show the command line names
// (or "brindel") as the player does and plays it through once, unseen and
// as fast as it goes, noting every file read on the way (its images,
// programs, fonts, models, terrains, styles and music); then writes the
// show and those files as one pack (kesh/Pack.h). The engine must be
// created. Returns the exit status: 0 when written, 1 after a failure (one
// line on standard error; an earlier OUT.pack stays as it was).
int runPackCommand(tovel::Engine& engine, const CommandLine& command);
