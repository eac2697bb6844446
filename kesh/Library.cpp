#include <kesh/Library.h>

#include <kesh/Font.h>
#include <kesh/FontCodecXML.h>
#include <kesh/Image.h>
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
  library->codecs.add(Ptr<ImageCodecPNG>(new ImageCodecPNG()));
  library->codecs.add(Ptr<FontCodecXML>(new FontCodecXML()));
  library->codecs.add(Ptr<MeshCodecXML>(new MeshCodecXML()));
  library->codecs.add(Ptr<ModelCodec>(new ModelCodec()));
  if (!library->codecs.addSearchPath<Image>(".") || !library->codecs.addSearchPath<Font>(".") ||
      !library->codecs.addSearchPath<Mesh>(".") || !library->codecs.addSearchPath<Model>("."))
    return nullptr;
  return library;
}

// The registry's own destructor stops it being current, then deletes the
// codecs.
Library::~Library() = default;

}  // namespace kesh
