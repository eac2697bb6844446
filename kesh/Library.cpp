/*
 * Assembles the base library in a fixed order, registries first, then codecs, then search paths,
 * and hands it over only once all paths are accepted.
 */
#include <kesh/Library.h>

#include <kesh/Font.h>
#include <kesh/FontCodecFreeType.h>
#include <kesh/FontCodecXML.h>
#include <kesh/Image.h>
#include <kesh/ImageCodecJPEG.h>
#include <kesh/ImageCodecPNG.h>
#include <kesh/Mesh.h>
#include <kesh/MeshCodecXML.h>
#include <kesh/Model.h>
#include <kesh/ModelCodec.h>
#include <kesh/Resource.h>

namespace kesh {

Ptr<Library> Library::create() {
  Ptr<Library> library(new Library());
  library->codecs.makeCurrent();
  // Managed instances look up the current name registry in their constructor, so one made by a
  // codec before this call would be listed nowhere.
  library->names.makeCurrent();
  library->codecs.add(Ptr<ImageCodecPNG>(new ImageCodecPNG()));
  library->codecs.add(Ptr<ImageCodecJPEG>(new ImageCodecJPEG()));
  library->codecs.add(Ptr<FontCodecXML>(new FontCodecXML()));
  library->codecs.add(Ptr<FontCodecFreeType>(new FontCodecFreeType()));
  library->codecs.add(Ptr<MeshCodecXML>(new MeshCodecXML()));
  library->codecs.add(Ptr<ModelCodec>(new ModelCodec()));
  // The first refused path skips the rest; returning null destroys the local library, so its
  // codecs go and neither registry stays current.
  if (!library->codecs.addSearchPath<Image>(".") || !library->codecs.addSearchPath<Font>(".") ||
      !library->codecs.addSearchPath<Mesh>(".") || !library->codecs.addSearchPath<Model>("."))
    return nullptr;
  return library;
}

// Each registry's own destructor stops it being current.
Library::~Library() = default;

}  // namespace kesh
