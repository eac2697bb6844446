// Feeds arbitrary bytes to the XML terrain codec and to the heightmap
// grid builder, without a context. The codec can get as far as building
// the grid from the live heightmaps "map" (16 by 16 GREY8), "rgb" (4 by
// 4 RGB888) and "alpha" (ALPHA8, which holds no heights); making the
// render mesh then fails for want of a context. The grid builder also gets a heightmap cut from the input:
// first byte width, second height (1 to 64 each), then pixels, and its
// mesh must keep every index inside its vertices and give one tile per
// cell. Every read is named "fuzz", so a terrain left registered by one
// input makes the next input's read fail and is caught at once.

#include "FuzzSupport.h"

#include <tovel/render/Terrain.h>
#include <tovel/render/TerrainCodec.h>

#include <kesh/Image.h>
#include <kesh/Log.h>
#include <kesh/MemoryStream.h>
#include <kesh/Ptr.h>
#include <kesh/Ref.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kesh::MemoryStream;
using fuzz::QuietLog;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = (delete kesh::Log::setSink(new QuietLog), true);
  fuzz::names();
  static tovel::render::TerrainCodec codec;
  static kesh::Ref<kesh::Image> map(new kesh::Image(kesh::GREY8, 16, 16, "map"));
  static kesh::Ref<kesh::Image> rgb(new kesh::Image(kesh::RGB888, 4, 4, "rgb"));
  static kesh::Ref<kesh::Image> alpha(new kesh::Image(kesh::ALPHA8, 4, 4, "alpha"));
  (void)quiet;

  if (tovel::render::Terrain::find("fuzz"))
    std::abort();
  MemoryStream input = MemoryStream::view(data, size);
  kesh::Ptr<tovel::render::Terrain> terrain(codec.read(input, "fuzz"));
  if (terrain)
    std::abort();  // a terrain needs a render mesh, which needs a context

  if (size < 2)
    return 0;
  const unsigned width = 1 + data[0] % 64, height = 1 + data[1] % 64;
  kesh::Ref<kesh::Image> image(new kesh::Image(kesh::GREY8, width, height));
  if (image->getPixelDataSize() > 0)
    std::memcpy(image->getPixels(), data + 2, std::min<std::size_t>(size - 2, image->getPixelDataSize()));
  std::vector<tovel::render::Terrain::Tile> tiles;
  kesh::Ptr<kesh::Mesh> mesh(
      tovel::render::Terrain::createBaseMesh(*image, kesh::Vector3(10.f, 2.f, 10.f), &tiles));
  if (!mesh) {
    if (width >= 2 && height >= 2)
      std::abort();
    return 0;
  }
  std::uint32_t index;
  if (mesh->findInvalidIndex(index) || mesh->vertices.size() != std::size_t(width) * height ||
      tiles.size() != std::size_t(width - 1) * (height - 1))
    std::abort();
  for (const tovel::render::Terrain::Tile& tile : tiles)
    if (!(tile.height >= 0.f && tile.height <= 2.f))
      std::abort();
  return 0;
}
