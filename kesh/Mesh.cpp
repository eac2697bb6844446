/*
 * Computes face normals, smooth vertex normals and a bounding sphere for a mesh whose triangles
 * index one shared vertex array. Both normal calculations pass through checkIndices() before they
 * change anything, so a bad index throws with the mesh untouched and the loops can index without
 * further tests.
 */
#include <kesh/Mesh.h>

#include <kesh/Exception.h>

namespace kesh {

Mesh::Mesh(const std::string& name) : Resource<Mesh>(name) {}

Mesh::~Mesh() = default;

bool Mesh::findInvalidIndex(std::uint32_t& index) const {
  const std::size_t vertexCount = vertices.size();
  for (const MeshGeometry& geometry : geometries) {
    for (const MeshTriangle& triangle : geometry.triangles) {
      for (std::uint32_t i : triangle.indices) {
        if (i >= vertexCount) {
          index = i;
          return true;
        }
      }
    }
  }
  return false;
}

void Mesh::checkIndices() const {
  std::uint32_t index;
  if (findInvalidIndex(index))
    throw Exception("Mesh triangle index out of range");
}

void Mesh::calculateTriangleNormals() {
  checkIndices();
  for (MeshGeometry& geometry : geometries) {
    for (MeshTriangle& triangle : geometry.triangles) {
      const Vector3& p0 = vertices[triangle.indices[0]].position;
      const Vector3& p1 = vertices[triangle.indices[1]].position;
      const Vector3& p2 = vertices[triangle.indices[2]].position;
      // The cross product follows the corner order, so swapping two corners flips the normal.
      triangle.normal = (p1 - p0).cross(p2 - p0).normalized();
    }
  }
}

void Mesh::generateNormals() {
  calculateTriangleNormals();

  constexpr std::uint32_t UNUSED = UINT32_MAX;
  // Maps old vertex numbers to new ones. If the first triangles are (4, 2, 7) and (2, 4, 9), they
  // become (0, 1, 2) and (1, 0, 3).
  std::vector<std::uint32_t> newIndices(vertices.size(), UNUSED);
  std::vector<MeshVertex> result;
  result.reserve(vertices.size());
  for (MeshGeometry& geometry : geometries) {
    for (MeshTriangle& triangle : geometry.triangles) {
      for (std::uint32_t& index : triangle.indices) {
        std::uint32_t& target = newIndices[index];
        if (target == UNUSED) {
          target = std::uint32_t(result.size());
          MeshVertex vertex = vertices[index];
          // The copy keeps position and texture coordinate, but its normal must start at zero
          // because face normals are summed into it.
          vertex.normal = Vector3::ZERO;
          result.push_back(vertex);
        }
        result[target].normal += triangle.normal;
        index = target;
      }
    }
  }
  // Swapped in only now, as the loop still copies from the old array.
  vertices = std::move(result);
}

void Mesh::getBounds(Sphere& sphere) const {
  sphere.center = Vector3::ZERO;
  sphere.radius = 0.f;
  if (vertices.empty())
    return;
  sphere.center = vertices.front().position;
  for (std::size_t i = 1; i < vertices.size(); i++)
    sphere.envelop(vertices[i].position);
}

}  // namespace kesh
