#pragma once

#include <kesh/Resource.h>
#include <kesh/Sphere.h>
#include <kesh/Vector.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kesh {

// One corner of the mesh's shared vertex array. The layout (position,
// normal, texture coordinate, 32 bytes, no padding) is also the vertex
// format "3fv3fn2ft", so render meshes copy vertices byte for byte.
struct MeshVertex {
  Vector3 position;
  Vector3 normal;
  Vector2 texcoord;
};
static_assert(sizeof(MeshVertex) == 32, "render meshes copy vertices as 3fv3fn2ft");

// Three indices into the mesh's vertices, counter-clockwise for the front
// face, and the face normal.
struct MeshTriangle {
  std::uint32_t indices[3] = {0, 0, 0};
  Vector3 normal;
};

// A group of triangles drawn with the render style named shaderName
// (empty: none given).
struct MeshGeometry {
  std::vector<MeshTriangle> triangles;
  std::string shaderName;
};

// An in-memory triangle mesh: geometries sharing one vertex array. Not
// reference-counted: whoever creates a mesh owns it (normally through a
// Ptr<Mesh>).
//
// Invariant: every triangle index is less than vertices.size(). The XML
// codec refuses files that break it; code that builds meshes in memory
// must keep it, and the operations below throw Exception
// "Mesh triangle index out of range" (changing nothing) when it is broken.
class Mesh : public Resource<Mesh> {
public:
  // An empty name gets an automatic one; a name held by a live mesh
  // throws Exception "Duplicate name for managed object".
  explicit Mesh(const std::string& name = std::string());
  ~Mesh() override;

  // Sets every face normal to the normalised (p1 - p0) x (p2 - p0) of its
  // corner positions; a degenerate triangle gets a zero normal.
  void calculateTriangleNormals();

  // Smooth vertex normals: computes the face normals, then gives every
  // used vertex the sum of the unit face normals of the triangles that use
  // it (not renormalised). Vertices are renumbered in order of first use
  // (geometries, triangles and corners in order), unused vertices are
  // dropped and the triangles' indices follow the new numbering.
  void generateNormals();

  // A sphere around every vertex position: centred at the origin with
  // radius 0 without vertices, otherwise started at the first position
  // and enveloped with every further one in order.
  void getBounds(Sphere& sphere) const;

  // The first triangle index that reaches past the vertices, through
  // geometry, triangle and corner; false when every index is valid.
  bool findInvalidIndex(std::uint32_t& index) const;

  std::vector<MeshGeometry> geometries;
  std::vector<MeshVertex> vertices;

private:
  void checkIndices() const;
};

}  // namespace kesh
