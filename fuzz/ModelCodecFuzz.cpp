// Feeds arbitrary bytes to the model codec, as a stream of no file: only
// what the bytes hold is read (data URIs, a .glb's own buffer), never a
// file on disk. A model it accepts must keep the model's invariant (one
// material per geometry, every index inside the vertices). Every model is
// named "fuzz", so one leaked or left registered makes the next read fail
// and is caught at once. Embedded PNG textures decode through the PNG
// codec of the fuzzer's own registry.
//
// Seed corpus (corpus/ModelCodecFuzz/): a binary glTF cube of six
// materials under a turned node, a text glTF with its buffer and a PNG
// texture as data URIs under nested, mirrored nodes, and OBJ files with
// polygons, texture coordinates and normals.

#include "FuzzSupport.h"

#include <kesh/CodecRegistry.h>
#include <kesh/ImageCodecPNG.h>
#include <kesh/MemoryStream.h>
#include <kesh/Model.h>
#include <kesh/ModelCodec.h>
#include <kesh/Ptr.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = (delete kesh::Log::setSink(new fuzz::QuietLog), true);
  fuzz::names();
  static kesh::CodecRegistry* registry = [] {
    auto* made = new kesh::CodecRegistry();
    made->makeCurrent();
    made->add(kesh::Ptr<kesh::ImageCodecPNG>(new kesh::ImageCodecPNG()));
    return made;
  }();
  static kesh::ModelCodec codec;
  (void)quiet;
  (void)registry;

  if (kesh::Model::find("fuzz"))
    std::abort();  // an earlier input left its model registered
  kesh::MemoryStream input = kesh::MemoryStream::view(data, size);
  kesh::Ptr<kesh::Model> model(codec.read(input, "fuzz"));
  if (!model)
    return 0;
  if (!model->mesh || model->mesh->geometries.empty() ||
      model->geometryMaterials.size() != model->mesh->geometries.size())
    std::abort();
  for (std::uint32_t material : model->geometryMaterials)
    if (material >= model->materials.size())
      std::abort();
  std::uint32_t index;
  if (model->mesh->findInvalidIndex(index))
    std::abort();
  kesh::Sphere bounds;
  model->mesh->getBounds(bounds);
  return 0;
}
