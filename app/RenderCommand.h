#pragma once

#include "CommandLine.h"

// `brindel --render`: renders the show the command line names (or
// "brindel") offscreen and writes it, showing a progress line on standard
// error. The engine must be created. Returns the exit status: 0 when done,
// 1 after a failure (one line on standard error), 130 when Ctrl+C stopped
// it (what was rendered so far is kept, playable).
int runRenderCommand(const CommandLine& command);
