#pragma once

namespace tovel {

// Starts the base library, the native window layer and the engine's codecs
// (shaders, programs, render styles, terrains, shows), giving every family
// but terrains the search path ".". False when any of it fails.
[[nodiscard]] bool initialize();
// Destroys the GL context if one is left, deletes the engine's codecs,
// terminates the window layer and shuts the base library down.
void shutdown();

}  // namespace tovel
