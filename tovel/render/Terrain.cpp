#include <tovel/render/Terrain.h>

#include <tovel/render/HeightmapSamples.h>

#include <kesh/Log.h>
#include <kesh/Ptr.h>

#include <cmath>

namespace tovel::render {

Terrain::Terrain(const std::string& name) : kesh::Resource<Terrain>(name) {}

Terrain::~Terrain() = default;

Terrain* Terrain::createInstance(const kesh::Image& heightmap, const kesh::Vector3& size,
                                 const std::string& name) {
  kesh::Ptr<Terrain> terrain(new Terrain(name));
  if (!terrain->init(heightmap, size))
    return nullptr;
  return terrain.release();
}

kesh::Mesh* Terrain::createBaseMesh(const kesh::Image& heightmap, const kesh::Vector3& size,
                                    std::vector<Tile>* tiles) {
  std::vector<float> heights;
  if (!readHeightmapSamples(heightmap, heights))
    return nullptr;
  const unsigned width = heightmap.getWidth();
  const unsigned depth = heightmap.getHeight();
  if (width < 2 || depth < 2) {
    kesh::Log::error("Dimensions of heightmap must be at least 2");
    return nullptr;
  }
  const kesh::Vector2 offset(width * 0.5f, depth * 0.5f);

  // The base mesh is a temporary: an automatic name keeps it out of the
  // way of named meshes.
  kesh::Ptr<kesh::Mesh> mesh(new kesh::Mesh());
  mesh->vertices.resize(std::size_t(width) * depth);
  for (unsigned z = 0; z < depth; z++) {
    // The image's last row is z = 0.
    const float* row = heights.data() + std::size_t(depth - 1 - z) * width;
    for (unsigned x = 0; x < width; x++) {
      kesh::MeshVertex& v = mesh->vertices[std::size_t(z) * width + x];
      const float h = row[x];
      v.position = kesh::Vector3((x - offset.x) * size.x / width, size.y * h,
                                 (z - offset.y) * size.z / depth);
      v.texcoord = kesh::Vector2(float(x) / (width - 1), float(z) / (depth - 1));
    }
  }

  kesh::MeshGeometry& geometry = mesh->geometries.emplace_back();
  geometry.shaderName = "purple";
  geometry.triangles.resize(std::size_t(width - 1) * (depth - 1) * 2);
  for (unsigned z = 0; z + 1 < depth; z++) {
    for (unsigned x = 0; x + 1 < width; x++) {
      const std::size_t q = std::size_t(z) * (width - 1) + x;
      const std::uint32_t a = z * width + x, b = a + 1, c = a + width, d = c + 1;
      kesh::MeshTriangle& first = geometry.triangles[2 * q];
      kesh::MeshTriangle& second = geometry.triangles[2 * q + 1];
      first.indices[0] = a, first.indices[1] = c, first.indices[2] = b;
      second.indices[0] = b, second.indices[1] = c, second.indices[2] = d;
    }
  }
  mesh->generateNormals();

  if (tiles) {
    tiles->resize(std::size_t(width - 1) * (depth - 1));
    for (unsigned z = 0; z + 1 < depth; z++) {
      const float* row = heights.data() + std::size_t(depth - 1 - z) * width;
      for (unsigned x = 0; x + 1 < width; x++) {
        const std::size_t q = std::size_t(z) * (width - 1) + x;
        Tile& tile = (*tiles)[q];
        tile.firstNormal = geometry.triangles[2 * q].normal;
        tile.secondNormal = geometry.triangles[2 * q + 1].normal;
        tile.height = size.y * row[x];
      }
    }
  }
  return mesh.release();
}

bool Terrain::init(const kesh::Image& heightmap, const kesh::Vector3& newSize) {
  kesh::Ptr<kesh::Mesh> base(createBaseMesh(heightmap, newSize, &tiles));
  if (!base)
    return false;
  width = heightmap.getWidth();
  depth = heightmap.getHeight();
  offset = kesh::Vector2(width * 0.5f, depth * 0.5f);
  size = newSize;
  heightmapName = heightmap.getName();

  mesh = Mesh::createInstance(*base);
  if (!mesh)
    return false;

  const kesh::Vector3 half = size * 0.5f;
  bounds.center = kesh::Vector3(0.f, 0.f, 0.f);
  bounds.radius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
  return true;
}

void Terrain::enqueue(RenderQueue& queue, const kesh::Transform3& transform) {
  mesh->enqueue(queue, transform);
}

}  // namespace tovel::render
