/*
 * Checks that MeshCodecXML turns meshes into XML text and back without loss, and that bad
 * documents are refused with exact log messages. The helpers run the codec over in-memory streams,
 * and expectSameMesh compares the two ends of a round trip. A table of broken documents drives one
 * parameterised test, and the last test goes through Resource with real files. Several tests use
 * the same codec object again after a failure, because no state of a refused document may leak
 * into the next one.
 */
#include "CurrentNames.h"
#include <CurrentRegistry.h>
#include <LogCapture.h>
#include <TempDir.h>

#include <kesh/Exception.h>
#include <kesh/MemoryStream.h>
#include <kesh/MeshCodecXML.h>
#include <kesh/Ptr.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kesh;

namespace {

// The codec returns a raw pointer that the Ptr takes over, and null for a refused document becomes
// an empty Ptr. The stream ends with this function, so the mesh must not depend on it. A small
// chunk makes the codec read the text in pieces.
Ptr<Mesh> readMesh(MeshCodecXML& codec, const std::string& xml, const std::string& name = "m",
                   std::size_t chunk = SIZE_MAX) {
  MemoryStream stream(xml, chunk);
  return Ptr<Mesh>(codec.read(stream, name));
}

// EXPECT is used because the ASSERT macros return without a value, which does not compile in a
// function returning a string. The text is copied out before the stream is destroyed.
std::string writeMesh(MeshCodecXML& codec, const Mesh& mesh) {
  MemoryStream stream;
  EXPECT_TRUE(codec.write(stream, mesh));
  return std::string(stream.getBytes());
}

// A mesh that uses every field with values that six decimals keep.
Ptr<Mesh> sampleMesh(const std::string& name) {
  Ptr<Mesh> mesh(new Mesh(name));
  for (int i = 0; i < 4; i++) {
    MeshVertex v;
    // The factors are sums of powers of two with few decimals, such as 0.0625 for 1 / 16. They are
    // exact both as floats and in six decimals, which lets expectSameMesh compare without a
    // tolerance.
    v.position = {i * 1.5f, -i * 0.25f, 100.125f + i};
    v.normal = {0.5f, -0.75f, float(i)};
    v.texcoord = {i / 8.f, 1.f - i / 16.f};
    mesh->vertices.push_back(v);
  }
  mesh->geometries.resize(2);
  // The ampersand and the quotes have to be escaped in an XML attribute. Written raw, they would
  // make the document unreadable.
  mesh->geometries[0].shaderName = "stone & \"moss\"";
  MeshTriangle t;
  t.indices[0] = 0, t.indices[1] = 1, t.indices[2] = 2;
  t.normal = {0, 0, 1};
  mesh->geometries[0].triangles.push_back(t);
  // push_back has stored a copy, so the same variable can be refilled for the second triangle.
  t.indices[0] = 3, t.indices[1] = 2, t.indices[2] = 1;
  t.normal = {-0.5f, 0.25f, 0.125f};
  mesh->geometries[0].triangles.push_back(t);
  // The second geometry has no shader and no triangles.
  return mesh;
}

// Names are left out, as a copy is read under a name of its own. The sizes are asserted before
// each loop so that no index runs past the shorter list. A failed ASSERT leaves only this helper,
// not the calling test.
void expectSameMesh(const Mesh& a, const Mesh& b) {
  ASSERT_EQ(a.geometries.size(), b.geometries.size());
  for (std::size_t g = 0; g < a.geometries.size(); g++) {
    EXPECT_EQ(a.geometries[g].shaderName, b.geometries[g].shaderName);
    ASSERT_EQ(a.geometries[g].triangles.size(), b.geometries[g].triangles.size());
    for (std::size_t t = 0; t < a.geometries[g].triangles.size(); t++) {
      const MeshTriangle& x = a.geometries[g].triangles[t];
      const MeshTriangle& y = b.geometries[g].triangles[t];
      for (int i = 0; i < 3; i++)
        EXPECT_EQ(x.indices[i], y.indices[i]);
      EXPECT_EQ(x.normal, y.normal);
    }
  }
  ASSERT_EQ(a.vertices.size(), b.vertices.size());
  for (std::size_t v = 0; v < a.vertices.size(); v++) {
    EXPECT_EQ(a.vertices[v].position, b.vertices[v].position) << v;
    EXPECT_EQ(a.vertices[v].normal, b.vertices[v].normal) << v;
    EXPECT_EQ(a.vertices[v].texcoord, b.vertices[v].texcoord) << v;
  }
}

// Throws from the first write, as a full disk might through a stream
// that reports errors by exception.
class FailingStream : public MemoryStream {
public:
  // An exception is the harder case for the codec, since it passes through the writing code in the
  // middle of a document.
  std::size_t write(const void*, std::size_t) override { throw Exception("Disk full"); }
};

}  // namespace

TEST(MeshCodecXML, isTheXMLMeshCodecForSuffixMesh) {
  MeshCodecXML codec;
  EXPECT_EQ(codec.getName(), "XML mesh codec");
  EXPECT_EQ(codec.getSuffixes(), std::vector<std::string>{"mesh"});
  test::CurrentRegistry registry;
  // The codec above works without any registry. This one is created inside the registry, and the
  // lookup by name must return that very object.
  MeshCodecXML& added = registry.make<MeshCodecXML>();
  EXPECT_EQ(registry.findCodec<Mesh>("XML mesh codec"), &added);
}

TEST(MeshCodecXML, writesGeometriesBeforeVerticesWithChildElements) {
  MeshCodecXML codec;
  Mesh mesh("tiny");
  mesh.vertices.resize(1);
  mesh.vertices[0].position = {1, 2, 3};
  mesh.geometries.resize(1);
  mesh.geometries[0].shaderName = "s";
  // A default triangle has the indices 0, 0 and 0, which are in range because the mesh has one
  // vertex.
  mesh.geometries[0].triangles.resize(1);
  // The comparison covers the whole text, so attribute order, indentation, the space before each
  // closing bracket and the six decimals are all fixed here. Because geometries come first, a
  // reader meets triangle indices before it knows how many vertices there are.
  EXPECT_EQ(writeMesh(codec, mesh),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
            "<mesh version=\"1\" >\n"
            " <geometry shader=\"s\" >\n"
            "  <triangle a=\"0\" b=\"0\" c=\"0\" >\n"
            "   <normal x=\"0.000000\" y=\"0.000000\" z=\"0.000000\" />\n"
            "  </triangle>\n"
            " </geometry>\n"
            " <vertex x=\"1.000000\" y=\"2.000000\" z=\"3.000000\" >\n"
            "  <normal x=\"0.000000\" y=\"0.000000\" z=\"0.000000\" />\n"
            "  <texcoord x=\"0.000000\" y=\"0.000000\" />\n"
            " </vertex>\n"
            "</mesh>\n");
}

TEST(MeshCodecXML, roundTripKeepsEverything) {
  MeshCodecXML codec;
  Ptr<Mesh> original = sampleMesh("original");
  const std::string text = writeMesh(codec, *original);
  // Pieces of 7 bytes cut through tags, attribute values and escapes, so the parser has to carry
  // its state from one read to the next. The unlimited size is the plain case.
  for (std::size_t chunk : {SIZE_MAX, std::size_t(7)}) {
    test::LogCapture log;
    Ptr<Mesh> copy = readMesh(codec, text, "copy", chunk);
    ASSERT_TRUE(copy) << chunk;
    EXPECT_EQ(copy->getName(), "copy");
    expectSameMesh(*original, *copy);
    EXPECT_TRUE(log.texts().empty());
  }
}

TEST(MeshCodecXML, floatsKeepSixDecimals) {
  MeshCodecXML codec;
  Mesh mesh;
  mesh.vertices.resize(1);
  // In six decimals these become 0.123456, -2.000000 and 0.000000. The last one loses its value
  // completely, so z is compared with exactly 0.
  mesh.vertices[0].position = {0.1234564f, -2.0000004f, 1e-7f};
  Ptr<Mesh> copy = readMesh(codec, writeMesh(codec, mesh));
  ASSERT_TRUE(copy);
  EXPECT_FLOAT_EQ(copy->vertices[0].position.x, 0.123456f);
  EXPECT_FLOAT_EQ(copy->vertices[0].position.y, -2.f);
  EXPECT_EQ(copy->vertices[0].position.z, 0.f);
}

TEST(MeshCodecXML, normalMeansFaceNormalInTriangleAndVertexNormalInVertex) {
  MeshCodecXML codec;
  // Attributes that are left out count as 0, so the vertex lies at (1, 0, 0) and the triangle uses
  // vertex 0 three times. The same element name fills a different field depending on the element
  // around it. A missing shader attribute gives an empty name.
  Ptr<Mesh> mesh = readMesh(codec, R"(<mesh version="1">
      <vertex x="1"><normal x="0" y="1"/><texcoord x="0.5" y="0.25"/></vertex>
      <geometry><triangle><normal z="-1"/></triangle></geometry>
    </mesh>)");
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->vertices[0].position, Vector3(1, 0, 0));
  EXPECT_EQ(mesh->vertices[0].normal, Vector3(0, 1, 0));
  EXPECT_EQ(mesh->vertices[0].texcoord, Vector2(0.5f, 0.25f));
  EXPECT_EQ(mesh->geometries[0].triangles[0].normal, Vector3(0, 0, -1));
  EXPECT_EQ(mesh->geometries[0].shaderName, "");
}

TEST(MeshCodecXML, ignoresWhatItDoesNotKnowAndWhatHasNoPlace) {
  MeshCodecXML codec;
  // Elements count only inside their proper parent. The vertex and the geometry ahead of the mesh
  // element are skipped, and a normal that follows a closed vertex or triangle is not attached to
  // it. The stray triangles have the indices 5 and 7, which would make the mesh invalid if they
  // were kept, as it has one vertex.
  Ptr<Mesh> mesh = readMesh(codec, R"(<scene>
      <vertex x="9"/><geometry shader="early"/>
      <mesh version="1">
        <triangle a="5"/>
        <normal x="3"/>
        <texcoord x="3"/>
        <vertex x="1"/>
        <normal x="4"/>
        <geometry shader="g"><light/><triangle a="0" b="0" c="0"/><normal x="5"/></geometry>
        <triangle a="7"/>
      </mesh>
    </scene>)");
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->vertices.size(), 1u);
  EXPECT_EQ(mesh->vertices[0].normal, Vector3::ZERO);
  EXPECT_EQ(mesh->vertices[0].texcoord, Vector2());
  ASSERT_EQ(mesh->geometries.size(), 1u);
  EXPECT_EQ(mesh->geometries[0].shaderName, "g");
  ASSERT_EQ(mesh->geometries[0].triangles.size(), 1u);
  EXPECT_EQ(mesh->geometries[0].triangles[0].normal, Vector3::ZERO);
}

// One refused document with the log lines it must cause, complete and in order.
struct BadMesh {
  const char* name;
  const char* xml;
  std::vector<std::string> messages;
};

// Version and duplicate-mesh errors stop the parser from inside, so their own message is followed
// by the parser's "parsing aborted". Index errors are found only after the whole document has been
// read and log a single line. An index equal to the vertex count is already out of range, and -1
// is stored unsigned as 4294967295. An empty file is reported as having no mesh element, not as
// bad XML.
const BadMesh kBadMeshes[] = {
    {"versionMissing", R"(<mesh><vertex/></mesh>)",
     {"Mesh XML format version mismatch", "Failed to parse XML: parsing aborted"}},
    {"versionTwo", R"(<mesh version="2"/>)",
     {"Mesh XML format version mismatch", "Failed to parse XML: parsing aborted"}},
    {"secondMesh", R"(<a><mesh version="1"><vertex/></mesh><mesh version="1"/></a>)",
     {"Mesh file holds more than one mesh", "Failed to parse XML: parsing aborted"}},
    {"nestedMesh", R"(<mesh version="1"><mesh version="1"/></mesh>)",
     {"Mesh file holds more than one mesh", "Failed to parse XML: parsing aborted"}},
    {"indexEqualsVertexCount",
     R"(<mesh version="1"><geometry><triangle a="0" b="1" c="2"/></geometry><vertex/><vertex/></mesh>)",
     {"Mesh m has triangle index 2 but only 2 vertices"}},
    {"negativeIndex",
     R"(<mesh version="1"><vertex/><geometry><triangle b="-1"/></geometry></mesh>)",
     {"Mesh m has triangle index 4294967295 but only 1 vertices"}},
    {"indicesWithoutVertices", R"(<mesh version="1"><geometry><triangle/></geometry></mesh>)",
     {"Mesh m has triangle index 0 but only 0 vertices"}},
    {"noMeshElement", R"(<geometry><vertex/></geometry>)", {"No mesh element in file for mesh m"}},
    {"emptyFile", "", {"No mesh element in file for mesh m"}},
    {"cutShort", R"(<mesh version="1"><vertex x="1">)",
     {"Failed to parse XML: no element found"}},
    {"notXML", "\x01\x02mesh", {"Failed to parse XML: not well-formed (invalid token)"}},
};

class MeshCodecXMLRejects : public ::testing::TestWithParam<BadMesh> {};

TEST_P(MeshCodecXMLRejects, logsAndReturnsNullLeavingNothingRegistered) {
  MeshCodecXML codec;
  test::LogCapture log;
  EXPECT_FALSE(readMesh(codec, GetParam().xml));
  EXPECT_EQ(log.texts(), GetParam().messages);
  EXPECT_EQ(Mesh::find("m"), nullptr);
  // The codec starts the next document clean.
  log.clear();
  // The same codec object reads again, under the same name. Leftover geometries, vertices or error
  // flags from the refused document would show in the counts or in the log.
  Ptr<Mesh> next = readMesh(codec, R"(<mesh version="1"><vertex/></mesh>)");
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->geometries.empty());
  EXPECT_EQ(next->vertices.size(), 1u);
  EXPECT_TRUE(log.texts().empty());
}

// The empty first argument gives the suite no prefix. The row's name becomes part of the test
// name, so it must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(, MeshCodecXMLRejects, ::testing::ValuesIn(kBadMeshes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MeshCodecXML, refusesANameThatALiveMeshHolds) {
  const test::CurrentNames names;
  MeshCodecXML codec;
  // This mesh holds "m", which is also the default name in readMesh. Names are unique only within
  // the current registry, hence the CurrentNames object declared ahead of it.
  Mesh live("m");
  test::LogCapture log;
  EXPECT_FALSE(readMesh(codec, R"(<mesh version="1"/>)"));
  // The second line shows that the mesh is created while the parser is running: the refused name
  // aborts the parse.
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"Mesh m already exists",
                                                   "Failed to parse XML: parsing aborted"}));
  // The failed read must not remove or replace the entry of the mesh that already held the name.
  EXPECT_EQ(Mesh::find("m"), &live);
}

TEST(MeshCodecXML, writeFailureIsLoggedAndFalse) {
  MeshCodecXML codec;
  Mesh mesh("broken");
  FailingStream stream;
  test::LogCapture log;
  EXPECT_FALSE(codec.write(stream, mesh));
  // The codec catches the exception from the stream, logs its text with the name of the mesh, and
  // reports the failure by returning false.
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Failed to write mesh broken: Disk full"});
  // The codec writes the next document from scratch.
  log.clear();
  // An element left open by the failed write would end up in this text and make it fail to parse.
  Ptr<Mesh> copy = readMesh(codec, writeMesh(codec, mesh), "again");
  EXPECT_TRUE(copy);
  EXPECT_TRUE(log.texts().empty());
}

TEST(MeshCodecXML, loadReadsTheFileAgainAfterAFailedRead) {
  test::CurrentRegistry registry;
  // Resource loads and saves through a registered codec, so this one has to exist before the first
  // load.
  registry.make<MeshCodecXML>();
  test::TempDir dir;
  ASSERT_TRUE(Resource<Mesh>::addSearchPath(dir.path()));
  // The XML is well formed, but its version is not the supported 1, so the file is found and then
  // refused.
  dir.write("retry.mesh", R"(<mesh version="3"><vertex/></mesh>)");
  {
    test::LogCapture log;
    EXPECT_EQ(Resource<Mesh>::load("retry"), nullptr);
    EXPECT_TRUE(log.contains("Mesh XML format version mismatch"));
  }
  EXPECT_EQ(Mesh::find("retry"), nullptr);

  // The same path now holds a valid document. The second load has to open the file again and must
  // not remember the earlier failure.
  dir.write("retry.mesh", R"(<mesh version="1"><vertex/><vertex/></mesh>)");
  Ptr<Mesh> mesh(Resource<Mesh>::load("retry"));
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->vertices.size(), 2u);
  EXPECT_EQ(mesh->getPath().asString(), dir.file("retry.mesh"));

  // Saving through the codec and loading a fresh copy gives the same mesh.
  mesh->generateNormals();
  ASSERT_TRUE(Resource<Mesh>::save(dir.file("saved.mesh"), *mesh));
  // The file was saved into the folder on the search path, so its bare name finds it. The name is
  // new, so a second mesh is built from the file while the first is still alive.
  Ptr<Mesh> saved(Resource<Mesh>::load("saved"));
  ASSERT_TRUE(saved);
  expectSameMesh(*mesh, *saved);
}
