#include <kesh/Kesh.h>

#include <kesh/Font.h>
#include <kesh/FontCodecXML.h>
#include <kesh/Image.h>
#include <kesh/ImageCodecPNG.h>
#include <kesh/Log.h>
#include <kesh/Mesh.h>
#include <kesh/MeshCodecXML.h>
#include <kesh/Ptr.h>
#include <kesh/Resource.h>

#include <cstdlib>

namespace kesh {

namespace {

bool initialized = false;
bool exitHandlerInstalled = false;

Ptr<ImageCodecPNG> imageCodec;
Ptr<FontCodecXML> fontCodec;
Ptr<MeshCodecXML> meshCodec;

void shutdownAtExit() {
  shutdown();
}

}  // namespace

bool initialize() {
  if (initialized) {
    Log::warning("Duplicate initialization of Kesh ignored");
    return true;
  }
  imageCodec = new ImageCodecPNG();
  fontCodec = new FontCodecXML();
  meshCodec = new MeshCodecXML();

  // Installed after the codecs made their registries: handlers run in the
  // reverse order of installation, so this one runs while they still exist.
  if (!exitHandlerInstalled) {
    std::atexit(shutdownAtExit);
    exitHandlerInstalled = true;
  }

  if (!Resource<Image>::addSearchPath(".") || !Resource<Font>::addSearchPath(".") ||
      !Resource<Mesh>::addSearchPath(".")) {
    shutdown();
    return false;
  }
  initialized = true;
  return true;
}

void shutdown() {
  imageCodec.reset();
  fontCodec.reset();
  meshCodec.reset();
  initialized = false;
}

}  // namespace kesh
