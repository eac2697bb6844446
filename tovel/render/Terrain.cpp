#include <tovel/render/Terrain.h>

#include <tovel/GL/IndexBuffer.h>
#include <tovel/render/HeightmapSamples.h>
#include <tovel/render/RenderQueue.h>
#include <tovel/render/Style.h>

#include <kesh/Log.h>
#include <kesh/Ptr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tovel::render {

namespace {

// Replaces the vertex normals by those of the height field smoothed with
// a binomial filter of radius 2 (weights 1 4 6 4 1 along x, then z),
// taken by central differences. A heightmap of 8 bits a point rises in
// steps of 1/255 of the height: on a gentle slope the faces alternate
// between flat and steep, and normals averaged from them shade the slope
// in stripes. Spread over five points the steps vanish into the slope.
// The heights are width x depth, row by row (z outer); cell is the
// distance between grid points in x and z. Each vertex finds its grid
// point by its texture coordinate, which spans the grid from 0 to 1 (the
// mesh has renumbered its vertices).
void smoothNormals(kesh::Mesh& mesh, std::vector<float> heights, unsigned width, unsigned depth, float cellX,
                   float cellZ) {
  const std::size_t count = std::size_t(width) * depth;
  std::vector<float> across(count);
  std::vector<kesh::Vector3> normals(count);
  const float weights[5] = {1.f / 16, 4.f / 16, 6.f / 16, 4.f / 16, 1.f / 16};
  // Points past the edge repeat the edge's.
  auto blur = [&](const std::vector<float>& from, std::vector<float>& to, bool alongX) {
    for (unsigned z = 0; z < depth; z++) {
      for (unsigned x = 0; x < width; x++) {
        float sum = 0.f;
        for (int k = -2; k <= 2; k++) {
          const int sx = alongX ? std::clamp(int(x) + k, 0, int(width) - 1) : int(x);
          const int sz = alongX ? int(z) : std::clamp(int(z) + k, 0, int(depth) - 1);
          sum += weights[k + 2] * from[std::size_t(sz) * width + unsigned(sx)];
        }
        to[std::size_t(z) * width + x] = sum;
      }
    }
  };
  blur(heights, across, true);
  blur(across, heights, false);
  for (unsigned z = 0; z < depth; z++) {
    const unsigned z0 = z > 0 ? z - 1 : z, z1 = z + 1 < depth ? z + 1 : z;
    for (unsigned x = 0; x < width; x++) {
      const unsigned x0 = x > 0 ? x - 1 : x, x1 = x + 1 < width ? x + 1 : x;
      const float dx = (heights[std::size_t(z) * width + x1] - heights[std::size_t(z) * width + x0]) /
                       (float(x1 - x0) * cellX);
      const float dz = (heights[std::size_t(z1) * width + x] - heights[std::size_t(z0) * width + x]) /
                       (float(z1 - z0) * cellZ);
      normals[std::size_t(z) * width + x] = kesh::Vector3(-dx, 1.f, -dz).normalized();
    }
  }
  for (kesh::MeshVertex& vertex : mesh.vertices) {
    const long x = std::lround(vertex.texcoord.x * float(width - 1));
    const long z = std::lround(vertex.texcoord.y * float(depth - 1));
    vertex.normal = normals[std::size_t(z) * width + std::size_t(x)];
  }
}

}  // namespace

Terrain::Terrain(const std::string& name) : kesh::Resource<Terrain>(name) {}

Terrain::~Terrain() = default;

Terrain* Terrain::createInstance(const kesh::Image& heightmap, const kesh::Vector3& size,
                                 const std::string& name) {
  // Held by a Ptr so that a failed init, or an exception from it, destroys the half-made terrain;
  // release then hands a finished one to the caller.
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

  // Triangles go chunk by chunk (kChunk cells square, row by row within
  // a chunk), so that each chunk is one run of the index buffer that
  // enqueue() can leave out when the camera does not see it. slot[q] is
  // where the first triangle of cell q lands.
  kesh::MeshGeometry& geometry = mesh->geometries.emplace_back();
  geometry.shaderName = "purple";
  geometry.triangles.resize(std::size_t(width - 1) * (depth - 1) * 2);
  std::vector<std::size_t> slot(std::size_t(width - 1) * (depth - 1));
  std::size_t next = 0;
  for (unsigned cz = 0; cz + 1 < depth; cz += kChunk) {
    for (unsigned cx = 0; cx + 1 < width; cx += kChunk) {
      for (unsigned z = cz; z < std::min(cz + kChunk, depth - 1); z++) {
        for (unsigned x = cx; x < std::min(cx + kChunk, width - 1); x++) {
          const std::size_t q = std::size_t(z) * (width - 1) + x;
          slot[q] = next;
          const std::uint32_t a = z * width + x, b = a + 1, c = a + width, d = c + 1;
          kesh::MeshTriangle& first = geometry.triangles[next++];
          kesh::MeshTriangle& second = geometry.triangles[next++];
          first.indices[0] = a, first.indices[1] = c, first.indices[2] = b;
          second.indices[0] = b, second.indices[1] = c, second.indices[2] = d;
        }
      }
    }
  }
  std::vector<float> vertexHeights(mesh->vertices.size());
  for (std::size_t i = 0; i < vertexHeights.size(); i++)
    vertexHeights[i] = mesh->vertices[i].position.y;
  mesh->generateNormals();
  smoothNormals(*mesh, std::move(vertexHeights), width, depth, size.x / float(width), size.z / float(depth));

  if (tiles) {
    tiles->resize(std::size_t(width - 1) * (depth - 1));
    for (unsigned z = 0; z + 1 < depth; z++) {
      const float* row = heights.data() + std::size_t(depth - 1 - z) * width;
      for (unsigned x = 0; x + 1 < width; x++) {
        const std::size_t q = std::size_t(z) * (width - 1) + x;
        Tile& tile = (*tiles)[q];
        tile.firstNormal = geometry.triangles[slot[q]].normal;
        tile.secondNormal = geometry.triangles[slot[q] + 1].normal;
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

  // The chunks in the order createBaseMesh lays them out, each with the
  // box of its grid points; a point on a chunk's border is in both. The
  // base mesh has renumbered its vertices: each finds its grid point by
  // its texture coordinate.
  chunks.clear();
  const unsigned across = (width - 2) / kChunk + 1, along = (depth - 2) / kChunk + 1;
  unsigned first = 0;
  for (unsigned cz = 0; cz < along; cz++) {
    for (unsigned cx = 0; cx < across; cx++) {
      const unsigned x0 = cx * kChunk, z0 = cz * kChunk;
      const unsigned x1 = std::min(x0 + kChunk, width - 1), z1 = std::min(z0 + kChunk, depth - 1);
      Chunk& chunk = chunks.emplace_back();
      chunk.firstTriangle = first;
      chunk.triangleCount = (x1 - x0) * (z1 - z0) * 2;
      first += chunk.triangleCount;
    }
  }
  std::vector<bool> boxed(chunks.size(), false);
  for (const kesh::MeshVertex& vertex : base->vertices) {
    const unsigned x = unsigned(std::lround(vertex.texcoord.x * float(width - 1)));
    const unsigned z = unsigned(std::lround(vertex.texcoord.y * float(depth - 1)));
    for (unsigned cz = z > 0 ? (z - 1) / kChunk : 0; cz <= std::min(z / kChunk, along - 1); cz++) {
      for (unsigned cx = x > 0 ? (x - 1) / kChunk : 0; cx <= std::min(x / kChunk, across - 1); cx++) {
        Chunk& chunk = chunks[cz * across + cx];
        if (!boxed[cz * across + cx]) {
          boxed[cz * across + cx] = true;
          chunk.low = chunk.high = vertex.position;
        } else {
          chunk.low = kesh::Vector3(std::min(chunk.low.x, vertex.position.x), std::min(chunk.low.y, vertex.position.y),
                                    std::min(chunk.low.z, vertex.position.z));
          chunk.high = kesh::Vector3(std::max(chunk.high.x, vertex.position.x),
                                     std::max(chunk.high.y, vertex.position.y),
                                     std::max(chunk.high.z, vertex.position.z));
        }
      }
    }
  }

  if (!buildCoarseLevels(*base))
    return false;

  const kesh::Vector3 half = size * 0.5f;
  bounds.center = kesh::Vector3(0.f, 0.f, 0.f);
  bounds.radius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
  return true;
}

// Each chunk whose sides divide by a level's step gets that level: a grid
// of step by step cells whose border cells fan out from their centre to
// every grid point on the chunk's border, so that the chunk's border is
// always the full grid's and chunks of any levels meet without cracks.
// The triangles wind as the full grid's do.
bool Terrain::buildCoarseLevels(const kesh::Mesh& base) {
  std::vector<std::uint32_t> vertexAt(std::size_t(width) * depth);
  for (std::size_t i = 0; i < base.vertices.size(); i++) {
    const kesh::MeshVertex& vertex = base.vertices[i];
    const long x = std::lround(vertex.texcoord.x * float(width - 1));
    const long z = std::lround(vertex.texcoord.y * float(depth - 1));
    vertexAt[std::size_t(z) * width + std::size_t(x)] = std::uint32_t(i);
  }
  std::vector<std::uint32_t> indices;
  const unsigned across = (width - 2) / kChunk + 1;
  auto triangle = [&](unsigned x0, unsigned z0, unsigned x1, unsigned z1, unsigned x2, unsigned z2) {
    // The full grid's triangles have a negative area in (x, z).
    const long area = (long(x1) - long(x0)) * (long(z2) - long(z0)) - (long(z1) - long(z0)) * (long(x2) - long(x0));
    if (area > 0)
      std::swap(x1, x2), std::swap(z1, z2);
    indices.push_back(vertexAt[std::size_t(z0) * width + x0]);
    indices.push_back(vertexAt[std::size_t(z1) * width + x1]);
    indices.push_back(vertexAt[std::size_t(z2) * width + x2]);
  };
  for (unsigned c = 0; c < chunks.size(); c++) {
    Chunk& chunk = chunks[c];
    const unsigned cx0 = (c % across) * kChunk, cz0 = (c / across) * kChunk;
    const unsigned cx1 = std::min(cx0 + kChunk, width - 1), cz1 = std::min(cz0 + kChunk, depth - 1);
    for (unsigned level = 0; level < kCoarseLevels; level++) {
      const unsigned step = 2u << level;
      chunk.coarseStart[level] = unsigned(indices.size());
      if ((cx1 - cx0) % step != 0 || (cz1 - cz0) % step != 0)
        continue;
      for (unsigned z = cz0; z < cz1; z += step) {
        for (unsigned x = cx0; x < cx1; x += step) {
          const bool bottom = z == cz0, top = z + step == cz1, left = x == cx0, right = x + step == cx1;
          if (!bottom && !top && !left && !right) {
            triangle(x, z, x, z + step, x + step, z);
            triangle(x + step, z, x, z + step, x + step, z + step);
            continue;
          }
          // Round the cell: along z = z, x = x + step, z = z + step, x = x.
          const unsigned mx = x + step / 2, mz = z + step / 2;
          const unsigned corners[5][2] = {{x, z}, {x + step, z}, {x + step, z + step}, {x, z + step}, {x, z}};
          const bool border[4] = {bottom, right, top, left};
          for (int edge = 0; edge < 4; edge++) {
            const unsigned parts = border[edge] ? step : 1;
            const int dx = (int(corners[edge + 1][0]) - int(corners[edge][0])) / int(parts);
            const int dz = (int(corners[edge + 1][1]) - int(corners[edge][1])) / int(parts);
            for (unsigned k = 0; k < parts; k++) {
              const unsigned px = unsigned(int(corners[edge][0]) + dx * int(k));
              const unsigned pz = unsigned(int(corners[edge][1]) + dz * int(k));
              triangle(px, pz, unsigned(int(px) + dx), unsigned(int(pz) + dz), mx, mz);
            }
          }
        }
      }
      chunk.coarseCount[level] = unsigned(indices.size()) - chunk.coarseStart[level];
    }
  }
  coarseIndices.reset();
  if (indices.empty())
    return true;
  coarseIndices.reset(GL::IndexBuffer::createInstance(unsigned(indices.size())));
  if (!coarseIndices)
    return false;
  void* target = coarseIndices->lock();
  if (!target)
    return false;
  std::memcpy(target, indices.data(), indices.size() * sizeof(std::uint32_t));
  coarseIndices->unlock();
  return true;
}

namespace {

// True when every corner of the box lies beyond one and the same plane of
// the clip volume of clip (object to clip space), so that none of it can
// be seen. A box the volume only touches counts as seen.
bool outsideClipVolume(const kesh::Matrix4& clip, const kesh::Vector3& low, const kesh::Vector3& high) {
  int outside[6] = {0, 0, 0, 0, 0, 0};
  for (int corner = 0; corner < 8; corner++) {
    const float p[3] = {corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y, corner & 4 ? high.z : low.z};
    float c[4];
    for (int row = 0; row < 4; row++)
      c[row] = clip.at(row, 0) * p[0] + clip.at(row, 1) * p[1] + clip.at(row, 2) * p[2] + clip.at(row, 3);
    for (int axis = 0; axis < 3; axis++) {
      outside[2 * axis] += c[axis] < -c[3];
      outside[2 * axis + 1] += c[axis] > c[3];
    }
  }
  for (int plane : outside)
    if (plane == 8)
      return true;
  return false;
}

}  // namespace

void Terrain::enqueue(RenderQueue& queue, const kesh::Transform3& transform) {
  const std::vector<kesh::Ptr<Mesh::Geometry>>& geometries = mesh->getGeometries();
  if (geometries.empty() || chunks.empty()) {
    mesh->enqueue(queue, transform);
    return;
  }
  const Mesh::Geometry& geometry = *geometries.front();
  Style& style = *geometry.style;
  if (!style.getActiveTechnique() && !style.selectActiveTechnique()) {
    kesh::Log::error("Render style %s has no active technique", style.getName().c_str());
    return;
  }
  const kesh::Matrix4 model = transform.toMatrix();
  const kesh::Matrix4 toEye = queue.getView() * model;
  const kesh::Matrix4 clip = queue.getProjection() * toEye;
  // Nearest first: the depth test then turns away what lies behind the
  // first ridge before it is shaded, which saves most of a software
  // rasterizer's work over hilly land. Ordered by the distance from the
  // eye to each box's centre.
  visible.clear();
  for (unsigned i = 0; i < chunks.size(); i++) {
    const Chunk& chunk = chunks[i];
    if (outsideClipVolume(clip, chunk.low, chunk.high))
      continue;
    const kesh::Vector3 centre = toEye.transformPoint((chunk.low + chunk.high) * 0.5f);
    visible.emplace_back(centre.squaredLength(), i);
  }
  std::sort(visible.begin(), visible.end());
  for (const auto& [distance, index] : visible) {
    const Chunk& chunk = chunks[index];
    RenderOperation& op = queue.createOperation();
    op.vertexBuffer = mesh->getVertexBuffer();
    op.indexBuffer = geometry.range.getBuffer();
    op.start = geometry.range.getStart() + chunk.firstTriangle * 3;
    op.count = chunk.triangleCount * 3;
    // Farther chunks take the coarser levels, where their cells cover
    // a few pixels or less.
    for (unsigned level = kCoarseLevels; level-- > 0;) {
      const float reach = kCoarseDistance[level];
      if (distance > reach * reach && chunk.coarseCount[level] > 0) {
        op.indexBuffer = coarseIndices.get();
        op.start = chunk.coarseStart[level];
        op.count = chunk.coarseCount[level];
        break;
      }
    }
    op.technique = style.getActiveTechnique();
    op.renderMode = geometry.renderMode;
    op.transform = model;
  }
}

}  // namespace tovel::render
