#pragma once

#include "CommandLine.h"

namespace tovel {
class Engine;
}

// `brindel --render`: renders the show the command line names (or
// "brindel") offscreen and writes it, showing a progress line on standard
// error. The engine must be created. Returns the exit status: 0 when done,
// 1 after a failure (one line on standard error), 130 when Ctrl+C stopped
// it (what was rendered so far is kept, playable). The window it opens
// on the engine is closed again when it returns.

int runRenderCommand(tovel::Engine& engine, const CommandLine& command);

// `brindel --join OUT PART...`: joins the part folders into the video OUT
// (tovel/video/RenderParts.h), showing a progress line on standard error.
// Needs the engine for its codecs, no window. 0 when done, 1 after a
// failure (one line on standard error).
int runJoinCommand(const CommandLine& command);
