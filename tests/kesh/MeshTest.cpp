/*
 * Covers Mesh as plain data with derived values: default contents, names, face and vertex normals,
 * index checking and bounding spheres. The helpers build small meshes by hand, and the expected
 * normals follow from simple coordinates. Two rules matter throughout: triangle indices must be
 * below the vertex count, or the normal calculations throw before changing anything, and
 * generateNormals may drop and renumber vertices, so indices held from before the call can be
 * stale.
 */
#include "CurrentNames.h"
#include <kesh/Exception.h>
#include <kesh/Mesh.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace kesh;

namespace {

MeshVertex vertexAt(float x, float y, float z, float u = 0.f, float v = 0.f) {
  MeshVertex vertex;
  vertex.position = {x, y, z};
  vertex.normal = {9.f, 9.f, 9.f};  // anything generateNormals must replace
  vertex.texcoord = {u, v};
  return vertex;
}

// The normal stays at zero until it is calculated. The indices are not checked here, which lets a
// test build a broken mesh on purpose.
MeshTriangle triangleOf(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  MeshTriangle triangle;
  triangle.indices[0] = a;
  triangle.indices[1] = b;
  triangle.indices[2] = c;
  return triangle;
}

// Compares each component with a fixed tolerance, since normalising involves a square root and a
// division that may round.
void expectNear(const Vector3& actual, const Vector3& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-5f);
  EXPECT_NEAR(actual.y, expected.y, 1e-5f);
  EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

}  // namespace

TEST(Mesh, newItemsStartZeroedAndEmpty) {
  Mesh mesh;
  EXPECT_EQ(mesh.getName().rfind("auto:", 0), 0u);
  EXPECT_TRUE(mesh.geometries.empty());
  EXPECT_TRUE(mesh.vertices.empty());
  MeshVertex vertex;
  MeshTriangle triangle;
  MeshGeometry geometry;
  EXPECT_EQ(vertex.position, Vector3::ZERO);
  EXPECT_EQ(vertex.normal, Vector3::ZERO);
  EXPECT_EQ(vertex.texcoord, Vector2());
  // The combined bits are 0 only if all three indices are 0.
  EXPECT_EQ(triangle.indices[0] | triangle.indices[1] | triangle.indices[2], 0u);
  EXPECT_EQ(triangle.normal, Vector3::ZERO);
  EXPECT_TRUE(geometry.triangles.empty());
  EXPECT_TRUE(geometry.shaderName.empty());
}

TEST(Mesh, namedMeshesAreRegisteredUntilDestroyed) {
  const test::CurrentNames names;
  {
    Mesh mesh("rock");
    EXPECT_EQ(Mesh::find("rock"), &mesh);
    try {
      Mesh twin("rock");
      FAIL() << "a second live mesh took the name";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Duplicate name for managed object");
    }
  }
  // The destructor at the end of the block has to give the name back. The failed twin must not
  // have disturbed the entry either.
  EXPECT_EQ(Mesh::find("rock"), nullptr);
}

TEST(Mesh, triangleNormalsFollowWindingAndAreUnitLength) {
  Mesh mesh;
  // For the triangle 0, 1, 2 the edges (5, 0, 0) and (0, 3, 0) have the cross product (0, 0, 15),
  // which normalises to (0, 0, 1). Swapping two indices flips the sign.
  mesh.vertices = {vertexAt(0, 0, 0), vertexAt(5, 0, 0), vertexAt(0, 3, 0), vertexAt(2, 0, 0)};
  mesh.geometries.resize(2);
  mesh.geometries[0].triangles = {triangleOf(0, 1, 2), triangleOf(0, 2, 1)};
  mesh.geometries[1].triangles = {triangleOf(0, 1, 3)};  // degenerate: all on the x axis
  mesh.calculateTriangleNormals();
  expectNear(mesh.geometries[0].triangles[0].normal, {0, 0, 1});
  expectNear(mesh.geometries[0].triangles[1].normal, {0, 0, -1});
  // Points on one line give a cross product of length 0. The normal has to stay zero, as dividing
  // by that length would produce NaN.
  EXPECT_EQ(mesh.geometries[1].triangles[0].normal, Vector3::ZERO);
  // Face normals never touch the vertices.
  EXPECT_EQ(mesh.vertices[0].normal, Vector3(9, 9, 9));
}

TEST(Mesh, generateNormalsSumsFaceNormalsOfSharedVertices) {
  // Two triangles folded along the edge 0-2: one in the z = 0 plane, one
  // in the x = 0 plane.
  Mesh mesh;
  mesh.vertices = {vertexAt(0, 0, 0, 0.1f, 0.2f), vertexAt(1, 0, 0, 0.3f, 0.4f),
                   vertexAt(0, 1, 0, 0.5f, 0.6f), vertexAt(0, 0, 1, 0.7f, 0.8f)};
  mesh.geometries.resize(1);
  // Vertices 0 and 2 belong to both triangles and collect (0, 0, 1) + (1, 0, 0) = (1, 0, 1), which
  // is longer than 1. Vertices 1 and 3 belong to one triangle each and get that face normal alone.
  mesh.geometries[0].triangles = {triangleOf(0, 1, 2), triangleOf(0, 2, 3)};
  mesh.generateNormals();

  ASSERT_EQ(mesh.vertices.size(), 4u);
  const Vector3 up{0, 0, 1}, side{1, 0, 0};
  expectNear(mesh.geometries[0].triangles[0].normal, up);
  expectNear(mesh.geometries[0].triangles[1].normal, side);
  expectNear(mesh.vertices[0].normal, up + side);  // not renormalised
  expectNear(mesh.vertices[1].normal, up);
  expectNear(mesh.vertices[2].normal, up + side);
  expectNear(mesh.vertices[3].normal, side);
  // Already in order of first use: positions and texcoords stay put.
  EXPECT_EQ(mesh.vertices[3].position, Vector3(0, 0, 1));
  EXPECT_EQ(mesh.vertices[3].texcoord, Vector2(0.7f, 0.8f));
  EXPECT_EQ(mesh.geometries[0].triangles[1].indices[2], 3u);
}

TEST(Mesh, generateNormalsDropsUnusedVerticesAndRenumbersInOrderOfFirstUse) {
  Mesh mesh;
  // The x coordinate and the texcoord carry the old index, so a vertex can be recognised after
  // renumbering. Taking i * i for y puts the points on a parabola, where no three lie on one line,
  // so neither triangle is degenerate.
  for (int i = 0; i < 6; i++)
    mesh.vertices.push_back(vertexAt(float(i), float(i * i), 1.f, float(i), 0.f));
  mesh.geometries.resize(2);
  mesh.geometries[0].triangles = {triangleOf(4, 2, 0)};
  mesh.geometries[1].triangles = {triangleOf(2, 5, 4)};  // vertices 1 and 3 unused
  mesh.generateNormals();

  ASSERT_EQ(mesh.vertices.size(), 4u);
  // Walking through the triangles meets the old vertices 4, 2, 0 and then 5, which become 0, 1, 2
  // and 3. The second triangle (2, 5, 4) therefore turns into (1, 3, 0).
  const float expectedSource[] = {4, 2, 0, 5};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(mesh.vertices[i].position.x, expectedSource[i]) << i;
    EXPECT_EQ(mesh.vertices[i].texcoord.x, expectedSource[i]) << i;
  }
  const std::uint32_t* first = mesh.geometries[0].triangles[0].indices;
  const std::uint32_t* second = mesh.geometries[1].triangles[0].indices;
  EXPECT_EQ((std::vector<std::uint32_t>{first[0], first[1], first[2]}),
            (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ((std::vector<std::uint32_t>{second[0], second[1], second[2]}),
            (std::vector<std::uint32_t>{1, 3, 0}));
  // The face normals were computed from the old numbering.
  const Vector3 n0 = mesh.geometries[0].triangles[0].normal;
  const Vector3 n1 = mesh.geometries[1].triangles[0].normal;
  EXPECT_NEAR(n0.length(), 1.f, 1e-5f);
  // Old vertex 4 is in both triangles. Both face normals are (0, 0, -1) here, so it ends up with
  // (0, 0, -2), while old vertex 5, now 3, has only the second one.
  expectNear(mesh.vertices[0].normal, n0 + n1);
  expectNear(mesh.vertices[3].normal, n1);
}

TEST(Mesh, brokenIndexInvariantThrowsAndChangesNothing) {
  Mesh mesh;
  mesh.vertices = {vertexAt(0, 0, 0), vertexAt(1, 0, 0), vertexAt(0, 1, 0)};
  mesh.geometries.resize(1);
  // The first triangle is valid and the second uses index 3 with only three vertices, the smallest
  // value out of range.
  mesh.geometries[0].triangles = {triangleOf(0, 1, 2), triangleOf(0, 1, 3)};
  std::uint32_t index = 0;
  EXPECT_TRUE(mesh.findInvalidIndex(index));
  EXPECT_EQ(index, 3u);
  // Both operations have the same signature, so one loop can call them through member pointers.
  for (auto operation : {&Mesh::calculateTriangleNormals, &Mesh::generateNormals}) {
    try {
      (mesh.*operation)();
      FAIL() << "no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Mesh triangle index out of range");
    }
    EXPECT_EQ(mesh.vertices.size(), 3u);
    EXPECT_EQ(mesh.vertices[0].normal, Vector3(9, 9, 9));
    // This triangle is valid and would have got (0, 0, 1) if the work had begun before all indices
    // were checked.
    EXPECT_EQ(mesh.geometries[0].triangles[0].normal, Vector3::ZERO);
  }
  mesh.geometries[0].triangles.pop_back();
  EXPECT_FALSE(mesh.findInvalidIndex(index));
}

TEST(Mesh, boundsStartAtFirstVertexAndEnvelopTheRest) {
  Mesh mesh;
  Sphere sphere;
  // Old values in the sphere must be overwritten even when the mesh has no vertices, where the
  // result is radius 0 at the origin.
  sphere.center = {4, 4, 4};
  sphere.radius = 7.f;
  mesh.getBounds(sphere);
  EXPECT_EQ(sphere.center, Vector3::ZERO);
  EXPECT_EQ(sphere.radius, 0.f);

  mesh.vertices = {vertexAt(1, 2, 3)};
  mesh.getBounds(sphere);
  EXPECT_EQ(sphere.center, Vector3(1, 2, 3));
  EXPECT_EQ(sphere.radius, 0.f);

  // The new point lies 4 away from the sphere of radius 0 at (1, 2, 3). The enlarged sphere spans
  // both points, with radius 2 and its centre halfway at x = 3.
  mesh.vertices.push_back(vertexAt(5, 2, 3));
  mesh.getBounds(sphere);
  expectNear(sphere.center, {3, 2, 3});
  EXPECT_NEAR(sphere.radius, 2.f, 1e-5f);

  mesh.vertices.push_back(vertexAt(3, -6, 3));
  mesh.vertices.push_back(vertexAt(-2, 0, 8));
  mesh.getBounds(sphere);
  // Only containment is required, not the smallest possible sphere. The small relative margin
  // allows for rounding when a vertex lies right on the surface.
  for (const MeshVertex& vertex : mesh.vertices)
    EXPECT_LE((vertex.position - sphere.center).length(), sphere.radius * (1.f + 1e-5f));
}
