#pragma once

namespace kesh {

// Starts the base library: creates its codecs (PNG images, XML bitmap
// fonts, XML meshes) and gives each family the search path ".". A second
// call only warns "Duplicate initialization of Kesh ignored" and succeeds.
// False when "." cannot be used as a search path.
[[nodiscard]] bool initialize();
// Deletes the codecs again. Runs at program exit too; a second run finds
// nothing to do.
void shutdown();

}  // namespace kesh
