// The model codec on small files the tests write: what is kept (node
// transforms, windings, materials, textures beside the file or inside it),
// what is said about what is missing, and what is refused.
#include "CurrentNames.h"
#include "FifoWatchdog.h"
#include "LogCapture.h"
#include "TempDir.h"

#include <kesh/CodecRegistry.h>
#include <kesh/Image.h>
#include <kesh/ImageCodecPNG.h>
#include <kesh/MemoryStream.h>
#include <kesh/Model.h>
#include <kesh/ModelCodec.h>
#include <kesh/Ptr.h>
#include <kesh/Vector.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

using kesh::Ptr;
using kesh::Vector3;

namespace {

// Copies the values as they lie in memory, so the bytes come out in the machine's own order. glTF
// and its binary form want little-endian numbers, which holds on a little-endian host.
void append(std::string& bytes, const void* data, std::size_t size) {
  bytes.append(static_cast<const char*>(data), size);
}

// One triangle (0 0 0), (1 0 0), (0 1 0) facing +z: positions, normals,
// 16-bit indices.
std::string triangleBuffer() {
  // The three parts take 36, 36 and 8 bytes, 80 in all. triangleGLTF writes these offsets and this
  // total as fixed numbers, so a change of layout here must be made there too.
  std::string bytes;
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const float normals[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  const std::uint16_t indices[4] = {0, 1, 2, 0};  // padded to four bytes
  append(bytes, positions, sizeof positions);
  append(bytes, normals, sizeof normals);
  append(bytes, indices, sizeof indices);
  return bytes;
}

// Each group of three bytes becomes a 24-bit number, cut into four 6-bit digits; a short last
// group is filled with '='. The single byte 0x78 gives n = 0x780000, digits 30 and 0, and so
// "eA==". The 80 bytes of the triangle buffer leave two over, so they end in one '='.
std::string base64(const std::string& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The cast to an unsigned byte comes first because char may be signed: 0xFF would otherwise
    // widen to 0xFFFFFFFF and spill into the bits of its neighbours.
    std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size())
      n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size())
      n |= std::uint8_t(bytes[i + 2]);
    out += digits[(n >> 18) & 63];
    out += digits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? digits[n & 63] : '=';
  }
  return out;
}

// A glTF of the triangle mesh under the nodes given (JSON of the
// "nodes" array, the scene holding node 0), its buffer at bufferUri, with
// material parts as given (JSON inside "materials", and "images" and
// "textures" arrays or nothing).
std::string triangleGLTF(const std::string& nodes, const std::string& bufferUri, const std::string& material = "{}",
                         const std::string& extra = "", std::size_t count = 3) {
  // The parts are pasted in unchecked, so extra has to start with its own comma, as it follows the
  // closing bracket of the materials. count goes only into accessor 0, the positions; with 4 it
  // asks for 48 bytes of a 36-byte view. The view of the indices is 6 bytes long and leaves out
  // the padding, while the buffer's 80 bytes include it.
  return "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":" + nodes +
         ",\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"NORMAL\":1},\"indices\":2,"
         "\"material\":0}]}],\"materials\":[" +
         material + "]" + extra +
         ",\"accessors\":["
         "{\"bufferView\":0,\"componentType\":5126,\"count\":" +
         std::to_string(count) +
         ",\"type\":\"VEC3\",\"min\":[0,0,0],\"max\":[1,1,0]},"
         "{\"bufferView\":1,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"},"
         "{\"bufferView\":2,\"componentType\":5123,\"count\":3,\"type\":\"SCALAR\"}],"
         "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":36},"
         "{\"buffer\":0,\"byteOffset\":36,\"byteLength\":36},{\"buffer\":0,\"byteOffset\":72,\"byteLength\":6}],"
         "\"buffers\":[{\"uri\":\"" +
         bufferUri + "\",\"byteLength\":80}]}";
}

// Encodes a 2 by 2 picture, three bytes a pixel, row after row. Taking the array by reference to
// exactly 12 elements makes a call with any other size fail to compile.
std::string pngOf(const std::uint8_t (&rgb)[12]) {
  kesh::Image image(kesh::RGB888, 2, 2);
  std::memcpy(image.getPixels(), rgb, sizeof rgb);
  kesh::ImageCodecPNG codec;
  kesh::MemoryStream stream;
  EXPECT_TRUE(codec.write(stream, image));
  // Writing leaves the position behind the last byte, so it goes back to the start before the
  // whole stream is read into a string of its size.
  stream.setPosition(0);
  std::string bytes(stream.getSize(), '\0');
  EXPECT_EQ(stream.read(bytes.data(), bytes.size()), bytes.size());
  return bytes;
}

// Gives each test its own registry, folder and log. Members are destroyed in reverse order, so
// names, declared first, outlasts the others. The log is declared last but is still capturing
// before the constructor's body runs. readFile hands back a bare pointer that the caller must own;
// the tests put it in a Ptr at once.
class ModelCodecTest : public ::testing::Test {
protected:
  ModelCodecTest() {
    registry.makeCurrent();
    // PNG is the one image format registered here, so the textures in these tests are PNG files.
    registry.add(Ptr<kesh::ImageCodecPNG>(new kesh::ImageCodecPNG()));
  }

  // The file written and read as the model named modelName.
  kesh::Model* readFile(const std::string& name, const std::string& bytes, const std::string& modelName = "model") {
    return codec.read(kesh::Path(dir.write(name, bytes)), modelName);
  }

  test::CurrentNames names;
  kesh::CodecRegistry registry;
  kesh::ModelCodec codec;
  test::TempDir dir;
  test::LogCapture log;
};

}  // namespace

// The same mesh hangs under two nodes with different transforms, and both copies end up in one
// geometry because they share material 0. That is why 6 vertices and 2 triangles are expected from
// a mesh of 3 and 1.
TEST_F(ModelCodecTest, nodeTransformsReachThePositionsAndMirroredTrianglesStayCounterClockwise) {
  dir.write("triangle.bin", triangleBuffer());
  // Node 0 moves its child by +2 in x; the child mirrors x; node 2 (in
  // the scene through node 0's second child) stretches x by 2.
  Ptr<kesh::Model> model(readFile("nodes.gltf",
                                  triangleGLTF("[{\"translation\":[2,0,0],\"children\":[1,2]},"
                                               "{\"scale\":[-1,1,1],\"mesh\":0},"
                                               "{\"matrix\":[2,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,-3,1],\"mesh\":0}]",
                                               "triangle.bin")));
  // The text after << is evaluated only when the assertion fails, so front() is not called on the
  // empty log of a passing run.
  ASSERT_TRUE(model) << log.texts().front();
  ASSERT_EQ(model->mesh->geometries.size(), 1u);
  ASSERT_EQ(model->geometryMaterials, std::vector<std::uint32_t>{0});
  const kesh::Mesh& mesh = *model->mesh;
  ASSERT_EQ(mesh.vertices.size(), 6u);
  ASSERT_EQ(mesh.geometries[0].triangles.size(), 2u);

  std::vector<Vector3> positions;
  for (const kesh::MeshVertex& v : mesh.vertices)
    positions.push_back(v.position);
  // Both copies, in either order.
  const std::vector<Vector3> mirrored = {{2, 0, 0}, {1, 0, 0}, {2, 1, 0}};
  // The matrix is given column by column, so its last four numbers hold the move by -3 in z. The
  // corner (1 0 0) becomes (2 0 -3) by the matrix and (4 0 -3) by the parent's shift. All values
  // are small whole numbers that a float holds exactly, so they can be looked up with plain
  // equality.
  const std::vector<Vector3> stretched = {{2, 0, -3}, {4, 0, -3}, {2, 1, -3}};
  for (const auto* expected : {&mirrored, &stretched})
    for (const Vector3& p : *expected)
      EXPECT_NE(std::find(positions.begin(), positions.end(), p), positions.end())
          << p.x << " " << p.y << " " << p.z;

  // Mirroring turns the winding round: with the old index order, the mirrored corners (2 0 0), (1
  // 0 0), (2 1 0) give the edges (-1 0 0) and (0 1 0), whose cross product is (0 0 -1), against
  // the normal. The positive dot product therefore holds only if the reader swaps two indices of
  // that triangle.
  for (const kesh::MeshTriangle& t : mesh.geometries[0].triangles) {
    const Vector3& a = mesh.vertices[t.indices[0]].position;
    const Vector3 facing = (mesh.vertices[t.indices[1]].position - a).cross(mesh.vertices[t.indices[2]].position - a);
    for (std::uint32_t i : t.indices) {
      // Neither a mirror in x nor a stretch in x changes a normal along z, so both copies keep +z
      // at length 1.
      EXPECT_NEAR(mesh.vertices[i].normal.z, 1.f, 1e-5f);
      EXPECT_GT(facing.dot(mesh.vertices[i].normal), 0.f);
    }
  }
  EXPECT_TRUE(log.entries().empty());
}

// A stream has no folder in which to look for neighbours, so the buffer and the picture both
// travel as data URIs in the JSON.
TEST_F(ModelCodecTest, aSelfContainedGltfReadsFromAStreamWithItsEmbeddedTexture) {
  const std::uint8_t rgb[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  const std::string text =
      triangleGLTF("[{\"mesh\":0}]", "data:application/octet-stream;base64," + base64(triangleBuffer()),
                   "{\"name\":\"paint\",\"doubleSided\":true,\"pbrMetallicRoughness\":{\"baseColorFactor\":"
                   "[0.5,0.25,1,1],\"baseColorTexture\":{\"index\":0}}}",
                   ",\"textures\":[{\"source\":0}],\"images\":[{\"uri\":\"data:image/png;base64," +
                       base64(pngOf(rgb)) + "\"}]");
  kesh::MemoryStream stream(text);
  Ptr<kesh::Model> model(codec.read(stream, "inline"));
  ASSERT_TRUE(model) << log.texts().front();
  EXPECT_EQ(model->getName(), "inline");
  ASSERT_EQ(model->geometryMaterials.size(), 1u);
  // at() throws on an index past the end, so a wrong material number fails the test instead of
  // reading stray memory.
  const kesh::ModelMaterial& material = model->materials.at(model->geometryMaterials[0]);
  EXPECT_EQ(material.name, "paint");
  EXPECT_EQ(material.baseColor, kesh::ColorRGBA(0.5f, 0.25f, 1.f, 1.f));
  EXPECT_TRUE(material.doubleSided);
  ASSERT_TRUE(material.baseColorImage);
  EXPECT_EQ(material.baseColorImage->getWidth(), 2u);
  // PNG loses nothing, so the decoded pixels can be compared byte for byte with the ones that went
  // in.
  EXPECT_EQ(std::memcmp(material.baseColorImage->getPixels(), rgb, sizeof rgb), 0);
  EXPECT_TRUE(log.entries().empty());
}

TEST_F(ModelCodecTest, missingMaterialFilesAndTexturesAreWarnedAboutAndTheModelStillReads) {
  const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  {
    // The inner block matters: both this model and the next are named "model", and the codec
    // returns null while a model of that name lives. This one must be gone before the next read.
    Ptr<kesh::Model> model(readFile("lost.obj", "mtllib lost.mtl\nusemtl stone\n" + obj));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->mesh->geometries.size(), 1u);
    EXPECT_TRUE(log.contains("Model " + dir.file("lost.obj") + " refers to lost.mtl, which cannot be read"))
        << log.texts().front();
  }
  log.clear();
  dir.write("painted.mtl", "newmtl painted\nKd 0 1 0\nmap_Kd nowhere.png\n");
  Ptr<kesh::Model> model(readFile("painted.obj", "mtllib painted.mtl\nusemtl painted\n" + obj));
  ASSERT_TRUE(model);
  const kesh::ModelMaterial& material = model->materials[model->geometryMaterials.at(0)];
  EXPECT_EQ(material.name, "painted");
  EXPECT_EQ(material.baseColor, kesh::ColorRGBA(0, 1, 0, 1));
  EXPECT_FALSE(material.baseColorImage);
  // Comparing the whole list shows that the texture is the only complaint, so the material file
  // itself was found and read.
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Cannot read texture nowhere.png for material painted of model " +
                                                  dir.file("painted.obj")});

  // Colours after the positions: drawn without them, and said so.
  log.clear();
  // Takes a name of its own because the painted model is still alive under "model".
  Ptr<kesh::Model> colored(readFile("colored.obj", "v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\nf 1 2 3\n", "colored"));
  ASSERT_TRUE(colored);
  EXPECT_EQ(log.texts(),
            std::vector<std::string>{"Model " + dir.file("colored.obj") + " has vertex colours, which are ignored"});
}

namespace {

// One file to be refused. The name becomes part of the test's name, so it must be unique and made
// of letters and digits. The error holds one %s, which the test replaces with the path, as the
// temporary folder is known only at run time.
struct BadModel {
  const char* name;
  const char* file;
  std::string bytes;
  // The error that ends the read, whole or (ending in ": ") its start.
  std::string error;
};

// Five words make 20 bytes and the text adds 9, so the file has 29 bytes while its third word
// claims 1000. The expected message quotes both numbers.
std::string glbHeaderOnly() {
  const std::uint32_t header[5] = {0x46546C67u, 2u, 1000u, 500u, 0x4E4F534Au};
  std::string bytes;
  append(bytes, header, sizeof header);
  return bytes + "{\"asset\":";
}

// The file's length right, its JSON chunk's length 4 GiB less one.
std::string glbHugeChunk() {
  // The text is 30 bytes long, so the header truthfully gives 50. The chunk's length is the trap:
  // 20 + 4294967295 wraps round to 19 in 32 bits, which would look as if it lay inside the file.
  // The reader has to compare without that overflow.
  const std::string json = "{\"asset\":{\"version\":\"2.0\"}}   ";
  const std::uint32_t header[5] = {0x46546C67u, 2u, std::uint32_t(20 + json.size()), 0xFFFFFFFFu, 0x4E4F534Au};
  std::string bytes;
  append(bytes, header, sizeof header);
  return bytes + json;
}

const BadModel kBadModels[] = {
    {"empty", "empty.gltf", "", "Failed to read model %s: "},
    {"notJSON", "junk.gltf", "{\"asset\": [1, 2", "Failed to read model %s: "},
    {"truncatedBinary", "cut.glb", glbHeaderOnly(),
     "Failed to read model %s: the binary glTF header gives a length of 1000 bytes, but the file has 29"},
    {"binaryChunkPastTheEnd", "huge.glb", glbHugeChunk(),
     "Failed to read model %s: a binary glTF chunk of 4294967295 bytes passes the end of the file"},
    {"accessorPastItsBufferView", "long.gltf",
     triangleGLTF("[{\"mesh\":0}]", "data:application/octet-stream;base64," + base64(triangleBuffer()), "{}", "", 4),
     "Failed to read model %s: accessor 0 reaches past its buffer view"},
    {"bufferViewPastItsBuffer", "wide.gltf",
     [] {
       std::string text = triangleGLTF("[{\"mesh\":0}]", "data:application/octet-stream;base64," + base64(triangleBuffer()));
       // Only the index view starts at 72, so the search finds the right one. Both texts are 15
       // characters long. Moved to 76, its 6 bytes end at 82, past the buffer's 80.
       text.replace(text.find("\"byteOffset\":72"), 15, "\"byteOffset\":76");
       return text;
     }(),
     "Failed to read model %s: buffer view 2 reaches past its buffer"},
    {"nestedTooDeep", "deep.gltf", "{\"asset\":" + std::string(300, '[') + std::string(300, ']') + "}",
     "Failed to read model %s: the glTF is not well-formed JSON (or is nested deeper than 256 levels)"},
    {"missingBuffer", "gone.gltf", triangleGLTF("[{\"mesh\":0}]", "gone.bin"), "Failed to read model %s: "},
    {"onlyLines", "lines.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nl 2 3\n", "Failed to read model %s: "},
    {"faceIndexPastTheVertices", "far.obj", "v 0 0 0\nv 1 0 0\nf 1 2 9\n", "Failed to read model %s: "},
    {"dataURIWithoutASubtype", "typeless.gltf",
     triangleGLTF("[{\"mesh\":0}]", "data:application/octet-stream;base64," + base64(triangleBuffer()), "{}",
                  ",\"images\":[{\"uri\":\"data:image;base64,AAAA\"}]"),
     "Failed to read model %s: a data URI has the media type \"image\", which is not of the form type/subtype"},
    {"dataURIWithoutASubtypeEscaped", "escaped.gltf",
     triangleGLTF("[{\"mesh\":0}]", "data\\u003abin;base64," + base64(triangleBuffer())),
     "Failed to read model %s: a data URI has the media type \"bin\", which is not of the form type/subtype"},
    {"noScene", "bare.gltf", "{\"asset\":{\"version\":\"2.0\"}}", "Failed to read model %s: "},
};

// GoogleTest finds this function through the namespace of BadModel, so the two must stay together.
// It makes a failure show the case's name rather than the raw bytes of the struct.
void PrintTo(const BadModel& bad, std::ostream* out) {
  *out << bad.name;
}

// The fixture already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class ModelCodecRejects : public ModelCodecTest, public ::testing::WithParamInterface<BadModel> {};

}  // namespace

TEST_P(ModelCodecRejects, logsWhyAndReturnsNull) {
  const BadModel& bad = GetParam();
  EXPECT_EQ(readFile(bad.file, bad.bytes), nullptr);
  const std::string path = dir.file(bad.file);
  std::string expected = bad.error;
  expected.replace(expected.find("%s"), 2, path);
  // An assertion that stops the test, because back() on an empty list is undefined.
  ASSERT_FALSE(log.entries().empty());
  // Only the last entry is judged, so warnings may come before the error that ends the read.
  const std::string& last = log.entries().back().text;
  EXPECT_EQ(log.entries().back().level, kesh::Log::ERROR) << last;
  // A trailing space marks an expected text that is only a beginning. The message must then start
  // with it and go on, so that an empty reason also fails; any other text has to match in full.
  if (expected.back() == ' ') {
    EXPECT_EQ(last.rfind(expected, 0), 0u) << last;
    EXPECT_GT(last.size(), expected.size()) << "the reader's reason is missing";
  } else {
    EXPECT_EQ(last, expected);
  }
}

// The prefix is left empty, so the tests are listed by the fixture and the case's name alone.
INSTANTIATE_TEST_SUITE_P(, ModelCodecRejects, ::testing::ValuesIn(kBadModels),
                         [](const auto& info) { return std::string(info.param.name); });

// Opening a fifo for reading normally blocks until someone opens it for writing, and nobody does
// here. The read therefore runs inside finishesWithin, which is given the fifo's path, so that a
// codec that waits fails the test rather than hanging the run.
TEST_F(ModelCodecTest, aBufferNamingAFifoIsRefusedWithoutWaitingForAWriter) {
  const std::string fifo = dir.file("pipe.bin");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  dir.write("piped.gltf", triangleGLTF("[{\"mesh\":0}]", "pipe.bin"));
  test::finishesWithin(fifo, [&] {
    Ptr<kesh::Model> model(codec.read(kesh::Path(dir.file("piped.gltf")), "model"));
    EXPECT_FALSE(model);
  });
  // The refusal is reported in the same words as a file that is not there.
  EXPECT_TRUE(log.contains("Model " + dir.file("piped.gltf") + " refers to pipe.bin, which cannot be read"))
      << log.texts().front();
}

// The object on the stack holds the name for the whole test. The stream carries a sound
// one-triangle OBJ, so the name is the only reason for the null, and the log has that one message.
TEST_F(ModelCodecTest, aLiveModelOfTheNameIsNotReadAgain) {
  kesh::Model live("taken");
  kesh::MemoryStream stream(std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
  EXPECT_EQ(codec.read(stream, "taken"), nullptr);
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Model taken already exists"});
}
