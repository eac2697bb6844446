// Feeds arbitrary bytes to the XML mesh codec. A mesh it accepts must keep
// the index invariant, so normals, smooth normals and bounds are computed
// on it and it is written and read back; the copy must match in shape.
// Every entry is named "fuzz", so a mesh leaked or left registered by one
// input makes the next input's read fail and is caught at once.

#include "FuzzSupport.h"

#include <kesh/Log.h>
#include <kesh/MemoryStream.h>
#include <kesh/MeshCodecXML.h>
#include <kesh/Ptr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using kesh::MemoryStream;
using fuzz::QuietLog;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = (delete kesh::Log::setSink(new QuietLog), true);
  fuzz::names();
  static kesh::MeshCodecXML codec;
  (void)quiet;

  if (kesh::Mesh::find("fuzz"))
    std::abort();  // an earlier input left its mesh registered
  MemoryStream input = MemoryStream::view(data, size);
  kesh::Ptr<kesh::Mesh> mesh(codec.read(input, "fuzz"));
  if (!mesh)
    return 0;

  std::uint32_t index;
  if (mesh->findInvalidIndex(index))
    std::abort();
  kesh::Sphere bounds;
  mesh->getBounds(bounds);
  kesh::Mesh copy(*mesh);  // keeps the file's numbering for the round trip
  mesh->generateNormals();
  mesh->getBounds(bounds);

  MemoryStream output;
  if (!codec.write(output, copy))
    std::abort();
  output.setPosition(0);
  kesh::Ptr<kesh::Mesh> reread(codec.read(output, "fuzz2"));
  if (!reread || reread->vertices.size() != copy.vertices.size() ||
      reread->geometries.size() != copy.geometries.size())
    std::abort();
  for (std::size_t g = 0; g < copy.geometries.size(); g++)
    if (reread->geometries[g].triangles.size() != copy.geometries[g].triangles.size() ||
        reread->geometries[g].shaderName != copy.geometries[g].shaderName)
      std::abort();
  return 0;
}
