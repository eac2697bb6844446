// The "Scene" effect drawing models from 3D tools (glTF 2.0 as text and
// binary, OBJ with a texture) that the tests write themselves: what the
// file says is what the pixels show, from the side the camera stands on.
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/render/Style.h>
#include <tovel/show/Effect.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/Property.h>
#include <tovel/show/Show.h>

#include "CurrentRegistry.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "WindowFixture.h"

#include <kesh/Image.h>
#include <kesh/ImageCodecPNG.h>
#include <kesh/MemoryStream.h>
#include <kesh/Model.h>
#include <kesh/ModelCodec.h>
#include <kesh/Ptr.h>
#include <kesh/Vector.h>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "TestEffectTypes.h"

namespace {
const bool builtInTypes = test::useBuiltInEffectTypes();
}

using kesh::ColorRGBA;
using kesh::Vector3;
using tovel::show::Effect;
using tovel::show::Show;

namespace {

using Pixel = test::gl::WindowFixture::Pixel;
const int kWidth = 160, kHeight = 120;

// The cube's faces: outward normal, the two edge directions (u x v is
// the normal, so corners -u-v, +u-v, +u+v, -u+v run counter-clockwise
// seen from outside) and the face's colour, each a different one whose
// complement is the opposite face's.
struct Face {
  Vector3 normal, u, v;
  const char* color;
};
const Face kFaces[6] = {
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, "1 0 0"},   // red
    {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, "0 1 1"},  // cyan
    {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, "0 1 0"},   // green
    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, "1 0 1"},  // magenta
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, "0 0 1"},   // blue
    {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, "1 1 0"},  // yellow
};

void append(std::string& bytes, const void* data, std::size_t size) {
  bytes.append(static_cast<const char*>(data), size);
}

std::string base64(const std::string& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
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

// A unit cube as glTF 2.0: one primitive and one material per face, in
// a node turned a quarter turn about +y (local +x comes to world -z), so
// that the node's transform decides which colour faces the camera. The
// binary buffer is `bin`; the JSON names it by `uri` (none in a .glb).
std::string cubeJSON(const std::string& uri, std::size_t bufferLength) {
  std::string meshes, materials, accessors;
  for (int f = 0; f < 6; f++) {
    const std::string n = std::to_string(f);
    meshes += std::string(f ? "," : "") + "{\"attributes\":{\"POSITION\":" + std::to_string(3 * f) +
              ",\"NORMAL\":" + std::to_string(3 * f + 1) + "},\"indices\":" + std::to_string(3 * f + 2) +
              ",\"material\":" + n + "}";
    std::string rgb = kFaces[f].color;
    for (char& c : rgb)
      if (c == ' ')
        c = ',';
    materials += std::string(f ? "," : "") + "{\"name\":\"face" + n +
                 "\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[" + rgb +
                 ",1],\"metallicFactor\":0}}";
    accessors += std::string(f ? "," : "") + "{\"bufferView\":0,\"byteOffset\":" + std::to_string(48 * f) +
                 ",\"componentType\":5126,\"count\":4,\"type\":\"VEC3\","
                 "\"min\":[-0.5,-0.5,-0.5],\"max\":[0.5,0.5,0.5]},"
                 "{\"bufferView\":1,\"byteOffset\":" +
                 std::to_string(48 * f) +
                 ",\"componentType\":5126,\"count\":4,\"type\":\"VEC3\"},"
                 "{\"bufferView\":2,\"byteOffset\":" +
                 std::to_string(12 * f) + ",\"componentType\":5123,\"count\":6,\"type\":\"SCALAR\"}";
  }
  const std::string buffer = uri.empty() ? "{\"byteLength\":" + std::to_string(bufferLength) + "}"
                                         : "{\"uri\":\"" + uri + "\",\"byteLength\":" +
                                               std::to_string(bufferLength) + "}";
  return "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
         "\"nodes\":[{\"mesh\":0,\"rotation\":[0,0.7071068,0,0.7071068]}],"
         "\"meshes\":[{\"primitives\":[" +
         meshes + "]}],\"materials\":[" + materials + "],\"accessors\":[" + accessors +
         "],\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":288,\"target\":34962},"
         "{\"buffer\":0,\"byteOffset\":288,\"byteLength\":288,\"target\":34962},"
         "{\"buffer\":0,\"byteOffset\":576,\"byteLength\":72,\"target\":34963}],"
         "\"buffers\":[" +
         buffer + "]}";
}

// Positions, then normals, then 16-bit indices, face after face.
std::string cubeBuffer() {
  std::string positions, normals, indices;
  const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (const Face& face : kFaces) {
    for (const auto& s : signs) {
      const Vector3 p = face.normal * 0.5f + face.u * (0.5f * s[0]) + face.v * (0.5f * s[1]);
      append(positions, &p, sizeof p);
      append(normals, &face.normal, sizeof face.normal);
    }
    const std::uint16_t corners[6] = {0, 1, 2, 0, 2, 3};
    append(indices, corners, sizeof corners);
  }
  return positions + normals + indices;
}

// The same cube as one binary glTF: header, JSON chunk, binary chunk,
// each chunk padded to four bytes.
std::string cubeGLB() {
  std::string json = cubeJSON("", cubeBuffer().size());
  while (json.size() % 4)
    json += ' ';
  std::string bin = cubeBuffer();
  while (bin.size() % 4)
    bin += '\0';
  const std::uint32_t header[3] = {0x46546C67u, 2u, std::uint32_t(12 + 8 + json.size() + 8 + bin.size())};
  std::string glb;
  append(glb, header, sizeof header);
  const std::uint32_t jsonChunk[2] = {std::uint32_t(json.size()), 0x4E4F534Au};
  append(glb, jsonChunk, sizeof jsonChunk);
  glb += json;
  const std::uint32_t binChunk[2] = {std::uint32_t(bin.size()), 0x004E4942u};
  append(glb, binChunk, sizeof binChunk);
  glb += bin;
  return glb;
}

class SceneModelGL : public test::gl::WindowFixture {
protected:
  SceneModelGL() : WindowFixture(kWidth, kHeight, tovel::Session::RENDERER) { settings.depthBits = 24; }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    registry.make<kesh::ImageCodecPNG>();
    registry.make<kesh::ModelCodec>();
    ASSERT_TRUE(registry.addSearchPath<kesh::Model>(kesh::Path(dir.path())));
    show = Show::create("");
    ASSERT_TRUE(show);
  }
  void TearDown() override {
    show.reset();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    WindowFixture::TearDown();
  }

  // A scene effect of ten seconds showing the model from the camera
  // position, lit from where the camera stands.
  Effect& addScene(const std::string& model, const std::string& camera) {
    Effect* effect = tovel::show::EffectType::find("Scene")->createEffect("").release();
    effect->setDuration(10);
    show->getRoot().addChild(effect);
    key(*effect, "Model", model);
    key(*effect, "Camera position", camera);
    key(*effect, "Light position", camera);
    key(*effect, "Field of view", "30");
    return *effect;
  }
  static void key(Effect& effect, const char* property, const std::string& value) {
    ASSERT_TRUE(effect.findProperty(property)) << property;
    effect.findProperty(property)->createKey(0, value);
  }

  void frame() {
    show->getRoot().setDuration(show->getDuration());
    Show::updateEffect(show->getRoot(), 1);
    tovel::GL::ScreenCanvas canvas;
    canvas.begin();
    canvas.clearColorBuffer(ColorRGBA(0, 0, 0, 1));
    show->getRoot().render();
    canvas.end();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }

  // Channels the colour text holds are bright, the others dark.
  static bool looksLike(const Pixel& pixel, const std::string& color) {
    for (int c = 0; c < 3; c++) {
      const bool on = color[std::size_t(2 * c)] == '1';
      if (on ? pixel[std::size_t(c)] < 150 : pixel[std::size_t(c)] > 60)
        return false;
    }
    return true;
  }

  test::TempDir dir;
  test::CurrentRegistry registry;
  test::LogCapture log;
  kesh::Ptr<Show> show;
};

std::string describe(const Pixel& p) {
  return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
}

// Where the camera stands and the face it sees: the node's quarter turn
// about +y sends local +x to world -z, -x to +z, +z to +x and -z to -x;
// +y and -y stay.
struct View {
  const char* camera;
  int face;
};
const View kViews[] = {
    {"0 0 6", 1}, {"0 0 -6", 0}, {"6 0 0", 4}, {"-6 0 0", 5}, {"0 6 0", 2}, {"0 -6 0", 3},
};

}  // namespace

TEST_F(SceneModelGL, gltfCubeShowsEachFaceInItsColourFromItsOwnSide) {
  dir.write("cube.gltf", cubeJSON("cube.bin", cubeBuffer().size()));
  dir.write("cube.bin", cubeBuffer());
  dir.write("packed.glb", cubeGLB());
  for (const char* model : {"cube", "packed.glb"}) {
    for (const View& view : kViews) {
      SCOPED_TRACE(std::string(model) + " from " + view.camera);
      show = Show::create("");
      addScene(model, view.camera);
      frame();
      // The middle of the face, and the corner of the canvas beside it.
      EXPECT_TRUE(looksLike(pixelAt(80, 60), kFaces[view.face].color)) << describe(pixelAt(80, 60));
      EXPECT_EQ(pixelAt(2, 2), (Pixel{0, 0, 0}));
    }
  }
  EXPECT_TRUE(log.entries().empty()) << log.texts().front();
}

// The same textured quad facing +z as OBJ (texture coordinates from the
// image's bottom left) and as glTF (from its top left): each must show
// the image the right way up.
std::string quadGLTF() {
  std::string bin;
  const float positions[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
  const float texcoords[8] = {0, 1, 1, 1, 1, 0, 0, 0};
  const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  append(bin, positions, sizeof positions);
  append(bin, texcoords, sizeof texcoords);
  append(bin, indices, sizeof indices);
  return "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
         "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"TEXCOORD_0\":1},\"indices\":2,"
         "\"material\":0}]}],"
         "\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0},\"metallicFactor\":0}}],"
         "\"textures\":[{\"source\":0}],\"images\":[{\"uri\":\"quadrants.png\"}],"
         "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":4,\"type\":\"VEC3\","
         "\"min\":[-1,-1,0],\"max\":[1,1,0]},"
         "{\"bufferView\":1,\"componentType\":5126,\"count\":4,\"type\":\"VEC2\"},"
         "{\"bufferView\":2,\"componentType\":5123,\"count\":6,\"type\":\"SCALAR\"}],"
         "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":48},"
         "{\"buffer\":0,\"byteOffset\":48,\"byteLength\":32},{\"buffer\":0,\"byteOffset\":80,\"byteLength\":12}],"
         "\"buffers\":[{\"uri\":\"data:application/octet-stream;base64," +
         base64(bin) + "\",\"byteLength\":92}]}";
}

TEST_F(SceneModelGL, aTexturedQuadShowsItsImageTheRightWayUp) {
  // A texture of four quadrants: red at the top left, green top right,
  // blue bottom left, white bottom right.
  kesh::Image image(kesh::RGB888, 2, 2);
  const std::uint8_t texels[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  std::memcpy(image.getPixels(), texels, sizeof texels);
  kesh::ImageCodecPNG png;
  kesh::MemoryStream encoded;
  ASSERT_TRUE(png.write(encoded, image));
  encoded.setPosition(0);
  std::string bytes(encoded.getSize(), '\0');
  ASSERT_EQ(encoded.read(bytes.data(), bytes.size()), bytes.size());
  dir.write("quadrants.png", bytes);
  dir.write("quad.mtl", "newmtl painted\nKd 1 1 1\nmap_Kd quadrants.png\n");
  dir.write("quad.obj",
            "mtllib quad.mtl\n"
            "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
            "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
            "vn 0 0 1\n"
            "usemtl painted\n"
            "f 1/1/1 2/2/1 3/3/1 4/4/1\n");
  dir.write("quad.gltf", quadGLTF());
  for (const char* model : {"quad.obj", "quad.gltf"}) {
    SCOPED_TRACE(model);
    show = Show::create("");
    addScene(model, "0 0 5");
    frame();
    // Seen from 5 away with a field of view of 30 degrees, the quad spans
    // 60 / tan(15 degrees) / 5 = 45 pixels either side of the middle;
    // the texels' centres (texture coordinates 0.25 and 0.75, where
    // linear filtering gives each texel's own colour) lie 22 pixels from
    // it.
    EXPECT_TRUE(looksLike(pixelAt(58, 82), "1 0 0")) << describe(pixelAt(58, 82));
    EXPECT_TRUE(looksLike(pixelAt(102, 82), "0 1 0")) << describe(pixelAt(102, 82));
    EXPECT_TRUE(looksLike(pixelAt(58, 38), "0 0 1")) << describe(pixelAt(58, 38));
    EXPECT_TRUE(looksLike(pixelAt(102, 38), "1 1 1")) << describe(pixelAt(102, 38));
    EXPECT_EQ(pixelAt(2, 2), (Pixel{0, 0, 0}));
  }
  EXPECT_TRUE(log.entries().empty()) << log.texts().front();
}

// A model that someone holds already, read under the name the scene asks
// for, is drawn from and left to its owner, who frees it once.
TEST_F(SceneModelGL, aLiveModelIsDrawnAndLeftToItsOwner) {
  dir.write("packed.glb", cubeGLB());
  const kesh::Ptr<kesh::Model> held(kesh::Resource<kesh::Model>::load("packed.glb"));
  ASSERT_TRUE(held);
  addScene("packed.glb", kViews[0].camera);
  frame();
  EXPECT_TRUE(looksLike(pixelAt(80, 60), kFaces[kViews[0].face].color)) << describe(pixelAt(80, 60));
  EXPECT_EQ(kesh::Model::find("packed.glb"), held.get());
  show.reset();
  EXPECT_TRUE(log.entries().empty()) << log.texts().front();
}
