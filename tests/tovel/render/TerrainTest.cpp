// Terrain grids, their refusals and the terrain file refusals that come
// before any GL work.

#include "CurrentNames.h"
#include <tovel/render/Terrain.h>
#include <tovel/render/TerrainCodec.h>

#include "LogCapture.h"

#include <kesh/Image.h>
#include <kesh/MemoryStream.h>
#include <kesh/Ptr.h>
#include <kesh/Ref.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using kesh::Image;
using kesh::Ptr;
using kesh::Ref;
using kesh::Vector3;
using tovel::render::Terrain;
using tovel::render::TerrainCodec;

namespace {

// Builds a grey image from values given top row first, left to right. The list may hold at most
// width * height values, since nothing here checks the length, and each should lie in 0 to 255
// because the cast keeps just the low byte. A name is needed when a codec has to find the image.
Ref<Image> greyImage(unsigned width, unsigned height, std::initializer_list<int> pixels,
                     const std::string& name = std::string()) {
  Ref<Image> image(new Image(kesh::GREY8, width, height, name));
  std::uint8_t* p = image->getPixels();
  for (int v : pixels)
    *p++ = std::uint8_t(v);
  return image;
}

TEST(Terrain, twoByTwoGridLiesOffCentreWithHeightsFromTheBottomRow) {
  // Top row first: the bottom row (z = 0) is white then black.
  Ref<Image> image = greyImage(2, 2, {0, 0, 255, 0});
  std::vector<Terrain::Tile> tiles;
  // The grid step is size / pixels, 10 / 2 = 5, and starts at -10 / 2 = -5. The two columns
  // therefore lie at -5 and 0, not at -5 and 5, and the same goes for the rows along z.
  Ptr<kesh::Mesh> mesh(Terrain::createBaseMesh(*image, Vector3(10, 5, 10), &tiles));
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->vertices.size(), 4u);
  ASSERT_EQ(mesh->geometries.size(), 1u);
  EXPECT_EQ(mesh->geometries[0].shaderName, "purple");
  ASSERT_EQ(mesh->geometries[0].triangles.size(), 2u);
  ASSERT_EQ(tiles.size(), 1u);

  // Renumbered in order of first use: a, c, b, then d.
  const Vector3 expected[] = {{-5, 5, -5}, {-5, 0, 0}, {0, 0, -5}, {0, 0, 0}};
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(mesh->vertices[i].position, expected[i]) << i;
  // Texture coordinates do span the whole range: (0, 0) at the first corner of the bottom row and
  // (1, 1) at the opposite corner.
  EXPECT_EQ(mesh->vertices[0].texcoord, kesh::Vector2(0, 0));
  EXPECT_EQ(mesh->vertices[3].texcoord, kesh::Vector2(1, 1));
  EXPECT_EQ(tiles[0].height, 5.f);  // white is size y exactly

  // Both faces point upwards; the first leans away from its raised
  // corner, a 45-degree slope along x and z.
  const float k = 1.f / std::sqrt(3.f);
  // The raised corner is at (-5, 5, -5) and its neighbours lie at height 0. The edges (5, -5, 0)
  // and (0, -5, 5) are both perpendicular to (1, 1, 1), which has the length sqrt(3).
  EXPECT_NEAR(tiles[0].firstNormal.x, k, 1e-6f);
  EXPECT_NEAR(tiles[0].firstNormal.y, k, 1e-6f);
  EXPECT_NEAR(tiles[0].firstNormal.z, k, 1e-6f);
  // The other triangle uses the three corners at height 0, so it is level.
  EXPECT_EQ(tiles[0].secondNormal, Vector3(0, 1, 0));
  EXPECT_NEAR(tiles[0].firstNormal.length(), 1.f, 1e-6f);
}

TEST(Terrain, cellsRunRowByRow) {
  // 3 by 2: the bottom row holds 10, 20, 30.
  Ref<Image> image = greyImage(3, 2, {0, 0, 0, 51, 102, 153});
  std::vector<Terrain::Tile> tiles;
  // With a size of 255 along y, a grey value and its height are the same number.
  Ptr<kesh::Mesh> mesh(Terrain::createBaseMesh(*image, Vector3(3, 255, 2), &tiles));
  ASSERT_TRUE(mesh);
  // Three by two pixels give two by one cells, with two triangles and one tile each. A tile takes
  // the height of its cell's first corner, so the last column has no tile of its own.
  EXPECT_EQ(mesh->geometries[0].triangles.size(), 4u);
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_FLOAT_EQ(tiles[0].height, 51.f);
  EXPECT_FLOAT_EQ(tiles[1].height, 102.f);
  kesh::Sphere bounds;
  mesh->getBounds(bounds);
  EXPECT_GT(bounds.radius, 0.f);
}

TEST(Terrain, aGentleSlopeOfWholeLevelsShadesEvenly) {
  // 24 by 3, one unit a cell and a level: the ground rises one level every
  // third point along x (0 0 0 1 1 1 2 ...), a third of a unit a unit. The
  // faces alternate between flat and a slope of 1; the vertex normals
  // must all lean as the slope does, not in stripes.
  const unsigned width = 24;
  Ref<Image> image(new Image(kesh::GREY8, width, 3));
  for (unsigned y = 0; y < 3; y++)
    for (unsigned x = 0; x < width; x++)
      image->getPixels()[y * width + x] = std::uint8_t(x / 3);
  Ptr<kesh::Mesh> mesh(Terrain::createBaseMesh(*image, Vector3(float(width), 255, 3)));
  ASSERT_TRUE(mesh);
  const Vector3 slope = Vector3(-1.f / 3.f, 1.f, 0.f).normalized();
  unsigned checked = 0;
  for (const kesh::MeshVertex& vertex : mesh->vertices) {
    const long x = std::lround(vertex.texcoord.x * float(width - 1));
    if (x < 4 || x > long(width) - 5)
      continue;
    checked++;
    EXPECT_NEAR(vertex.normal.length(), 1.f, 1e-5f);
    EXPECT_GT(vertex.normal.dot(slope), 0.995f) << "at x = " << x << ": " << vertex.normal.x << " "
                                                 << vertex.normal.y << " " << vertex.normal.z;
  }
  EXPECT_EQ(checked, 16u * 3u);
}

TEST(Terrain, refusesHeightmapsItCannotUse) {
  struct Case {
    kesh::ImageFormat format;
    unsigned width, height;
    const char* message;
  };
  const Case cases[] = {
      {kesh::ALPHA8, 4, 4, "Heightmap must be a grey, RGB or RGBA image"},
      {kesh::ALPHA32F, 4, 4, "Heightmap must be a grey, RGB or RGBA image"},
      {kesh::GREY8, 1, 4, "Dimensions of heightmap must be at least 2"},
      {kesh::GREY8, 4, 1, "Dimensions of heightmap must be at least 2"},
  };
  for (const Case& c : cases) {
    test::LogCapture log;
    Ref<Image> image(new Image(c.format, c.width, c.height));
    EXPECT_FALSE(Ptr<kesh::Mesh>(Terrain::createBaseMesh(*image, Vector3(1, 1, 1))));
    EXPECT_FALSE(Ptr<Terrain>(Terrain::createInstance(*image, Vector3(1, 1, 1), "refused")));
    EXPECT_EQ(log.texts(), (std::vector<std::string>{c.message, c.message}));
    EXPECT_EQ(Terrain::find("refused"), nullptr);
  }
}

// Stores r, g, b (bytes 0..255, or floats 0..1 for a float format) in
// pixel i, grey formats taking r; alpha and padding get 0, which must not
// matter.
void setPixel(Image& image, std::size_t i, float r, float g, float b) {
  const kesh::ImageFormat format = image.getFormat();
  const bool floats = kesh::isFloatImageFormat(format);
  const std::size_t size = kesh::getImageFormatSize(format), channel = floats ? 4 : 1;
  const unsigned colours = kesh::getImageFormatChannelCount(format) >= 3 ? 3 : 1;
  std::uint8_t* p = image.getPixels() + i * size;
  std::memset(p, 0, size);
  const float values[3] = {r, g, b};
  for (unsigned c = 0; c < colours; c++) {
    if (floats)
      std::memcpy(p + c * channel, &values[c], 4);
    else
      p[c] = std::uint8_t(values[c]);
  }
}

// A 2 by 2 heightmap in every format that holds a brightness: the bottom
// row (z = 0) holds a grey and then a colour, the top row black. Grey
// stored in colour or with alpha gives exactly the heights of grey alone;
// a colour gives its luminance.
TEST(Terrain, heightsAreTheGreyOrTheLuminanceOfEveryFormat) {
  struct Case {
    kesh::ImageFormat format;
    float grey;                // the bottom left pixel's channels
    float r, g, b;             // the bottom right pixel's
    float height;              // its height for size y = 1
  };
  const float byteLuminance = (299.f * 40 + 587.f * 160 + 114.f * 255) / 255000.f;
  const float floatLuminance = 0.299f * 0.2f + 0.587f * 0.6f + 0.114f;
  const Case cases[] = {
      {kesh::GREY8, 51, 255, 0, 0, 1.f},
      {kesh::GREYALPHA88, 51, 255, 0, 0, 1.f},
      {kesh::RGB888, 51, 255, 0, 0, 0.299f},
      {kesh::RGBX8888, 51, 255, 0, 0, 0.299f},
      {kesh::RGBA8888, 51, 40, 160, 255, byteLuminance},
      {kesh::GREY32F, 0.2f, 0.75f, 0, 0, 0.75f},
      {kesh::GREYALPHA32F, 0.2f, 0.75f, 0, 0, 0.75f},
      {kesh::RGB32F, 0.2f, 1.f, 0, 0, 0.299f},
      {kesh::RGBX32F, 0.2f, 0.2f, 0.6f, 1.f, floatLuminance},
      {kesh::RGBA32F, 0.2f, 0.2f, 0.6f, 1.f, floatLuminance},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.format));
    Ref<Image> image(new Image(c.format, 2, 2));
    setPixel(*image, 0, 0, 0, 0);
    setPixel(*image, 1, 0, 0, 0);
    setPixel(*image, 2, c.grey, c.grey, c.grey);
    setPixel(*image, 3, c.r, c.g, c.b);
    std::vector<Terrain::Tile> tiles;
    Ptr<kesh::Mesh> mesh(Terrain::createBaseMesh(*image, Vector3(2, 1, 2), &tiles));
    ASSERT_TRUE(mesh);
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].height, kesh::isFloatImageFormat(c.format) ? c.grey : c.grey / 255.f);
    EXPECT_NEAR(mesh->vertices[2].position.y, c.height, 1e-6f);
  }
}

TEST(TerrainCodec, refusesBeforeMakingAnything) {
  const test::CurrentNames names;
  Ref<Image> flat = greyImage(2, 2, {0, 0, 0, 0}, "flatMap");
  struct Case {
    const char* xml;
    const char* message;
  };
  const Case cases[] = {
      {"<terrain heightmap='flatMap'/>", "Terrain XML format version mismatch"},
      {"<terrain version='2' heightmap='flatMap'/>", "Terrain XML format version mismatch"},
      {"<terrain version='1' heightmap='nowhere'/>", "Cannot find heightmap nowhere for terrain t"},
      {"<terrain version='1'/>", "Cannot find heightmap  for terrain t"},
      {"<other/>", "No terrain element in file for terrain t"},
      {"", "No terrain element in file for terrain t"},
      {"<terrain", "Failed to parse XML: unclosed token"},
  };
  TerrainCodec codec;
  for (const Case& c : cases) {
    test::LogCapture log;
    kesh::MemoryStream stream(c.xml);
    EXPECT_FALSE(Ptr<Terrain>(codec.read(stream, "t"))) << c.xml;
    EXPECT_TRUE(log.contains(c.message)) << c.xml << ": " << (log.entries().empty() ? "" : log.entries()[0].text);
    // The reason is the only error: the XML itself was fine.
    if (std::string(c.message).rfind("Failed to parse XML", 0) != 0) {
      EXPECT_EQ(log.texts(), std::vector<std::string>{c.message}) << c.xml;
    }
  }
  // Without a context the mesh cannot be made, so the read fails there.
  test::LogCapture log;
  kesh::MemoryStream stream("<terrain version='1' heightmap='flatMap' x='1' y='1' z='1'/>");
  EXPECT_FALSE(Ptr<Terrain>(codec.read(stream, "t")));
  EXPECT_TRUE(log.contains("Cannot create vertex buffer without OpenGL context"));
  EXPECT_EQ(Terrain::find("t"), nullptr);
}

}  // namespace
