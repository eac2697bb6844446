#pragma once

#include <tovel/render/Mesh.h>
#include <tovel/render/Renderable.h>

#include <kesh/Image.h>
#include <kesh/Ptr.h>
#include <kesh/Ref.h>
#include <kesh/Resource.h>
#include <kesh/Sphere.h>
#include <kesh/Vector.h>

#include <string>
#include <utility>
#include <vector>

namespace tovel::GL {
class IndexBuffer;
}

namespace tovel::render {

// A height field from a heightmap: every pixel is a grid point whose
// height is its brightness (readHeightmapSamples: grey, or the luminance
// of RGB and RGBA, at 8 bits or as floats; white is size.y), the grid spans size.x by
// size.z around the origin (x to the right, z towards the image's top row
// reversed: the image's last row is z = 0), and it is drawn as a render
// mesh with the render style "purple". Named and counted; immutable once
// made. Needs a context to be made (its mesh lives in GL buffers).
//
// The count comes first among the bases, as for every counted resource.
class Terrain : public kesh::RefObject<Terrain>, public kesh::Resource<Terrain>, public Renderable {
public:
  // One grid cell: the face normals of its two triangles and the height
  // of its lower left grid point (x, z).
  struct Tile {
    kesh::Vector3 firstNormal;
    kesh::Vector3 secondNormal;
    float height = 0.f;
  };

  ~Terrain() override;
  Terrain(const Terrain&) = delete;
  Terrain& operator=(const Terrain&) = delete;

  // A terrain named name (empty: an automatic name); the caller owns it.
  // Null when the heightmap holds no brightness ("Heightmap must be a
  // grey, RGB or RGBA image"), is smaller than 2 in either direction ("Dimensions of
  // heightmap must be at least 2") or the render mesh cannot be made (for
  // example without a style "purple"). The heightmap's name is kept for
  // writing. A name held by a live terrain throws Exception "Duplicate
  // name for managed object".
  [[nodiscard]] static Terrain* createInstance(const kesh::Image& heightmap, const kesh::Vector3& size,
                                 const std::string& name = std::string());

  // The grid as a base mesh (one geometry with the shader name "purple",
  // smooth normals) and, when tiles is given, the per-cell data; what
  // createInstance draws. Null after logging the heightmap refusals above.
  // Needs no context. The caller owns the mesh.
  [[nodiscard]] static kesh::Mesh* createBaseMesh(const kesh::Image& heightmap, const kesh::Vector3& size,
                                    std::vector<Tile>* tiles = nullptr);

  // Queues the chunks of kChunk by kChunk cells that the queue's camera
  // may see, one operation each, nearest first; a chunk wholly outside
  // the view volume costs nothing.
  void enqueue(RenderQueue& queue, const kesh::Transform3& transform) override;

  // The side of a chunk in cells: the mesh lays its triangles out chunk by
  // chunk, row by row within a chunk.
  static constexpr unsigned kChunk = 32;
  // Coarser levels of a chunk, of steps 2 and 4 grid points, drawn from
  // the distances (eye to the chunk's centre, in the terrain's units)
  // given here on; a chunk's border keeps every grid point at every level.
  static constexpr unsigned kCoarseLevels = 2;
  static constexpr float kCoarseDistance[kCoarseLevels] = {45.f, 90.f};

  // Grid points along x and z.
  unsigned getWidth() const { return width; }
  unsigned getDepth() const { return depth; }
  const kesh::Vector3& getSize() const { return size; }
  // (width - 1) x (depth - 1) cells, row by row (z outer, x inner).
  const std::vector<Tile>& getTiles() const { return tiles; }
  Mesh* getMesh() const { return mesh.get(); }
  const kesh::Sphere& getBounds() const { return bounds; }
  // The name of the image the terrain was made from.
  const std::string& getHeightmapName() const { return heightmapName; }

private:
  explicit Terrain(const std::string& name);
  [[nodiscard]] bool init(const kesh::Image& heightmap, const kesh::Vector3& size);

  unsigned width = 0;
  unsigned depth = 0;
  kesh::Vector3 size;
  kesh::Vector2 offset;
  std::vector<Tile> tiles;
  kesh::Ref<Mesh> mesh;
  kesh::Ptr<GL::IndexBuffer> coarseIndices;
  // One run of the index buffer and the box around its grid points, in
  // object space.
  struct Chunk {
    unsigned firstTriangle = 0;
    unsigned triangleCount = 0;
    kesh::Vector3 low, high;
    // The coarse levels' runs in coarseIndices; a count of 0 when the
    // chunk's sides do not divide by the level's step.
    unsigned coarseStart[kCoarseLevels] = {};
    unsigned coarseCount[kCoarseLevels] = {};
  };
  [[nodiscard]] bool buildCoarseLevels(const kesh::Mesh& base);
  std::vector<Chunk> chunks;
  // enqueue()'s list of the chunks seen, (squared distance, index); kept
  // so that a frame allocates nothing once it has grown.
  std::vector<std::pair<float, unsigned>> visible;
  kesh::Sphere bounds{kesh::Vector3(0.f, 0.f, 0.f), 0.5f};
  std::string heightmapName;
};

}  // namespace tovel::render
