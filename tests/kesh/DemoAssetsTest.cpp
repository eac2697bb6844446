// The show's images, as committed in data/ by tools/make_images, load by
// name the way the show's textures ask for them. The tests run from the
// repository root.

#include <kesh/Image.h>
#include <kesh/Library.h>
#include <kesh/Model.h>
#include <kesh/Ptr.h>
#include <kesh/Ref.h>
#include <kesh/Resource.h>

#include <LogCapture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

using namespace kesh;

namespace {

struct DemoImage {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  ImageFormat format;
};

void PrintTo(const DemoImage& image, std::ostream* out) {
  *out << image.name;
}

const DemoImage kDemoImages[] = {
    {"title", 512, 512, RGB888},    {"plasma", 512, 512, RGB888},
    {"rings", 512, 512, RGB888},    {"gradient", 512, 512, RGB888},
    {"grid", 512, 512, RGBA8888},   {"credits", 512, 512, RGB888},
};

class DemoAssets : public ::testing::TestWithParam<DemoImage> {
protected:
  static void SetUpTestSuite() {
    library = Library::create();
    ASSERT_TRUE(library);
    ASSERT_TRUE(Resource<Image>::addSearchPath("data"));
  }
  static void TearDownTestSuite() { library.reset(); }
  static Ptr<Library> library;
};

Ptr<Library> DemoAssets::library;

TEST_P(DemoAssets, imageLoadsByNameWithItsSizeAndFormat) {
  const DemoImage& expected = GetParam();
  const Ref<Image> image(Resource<Image>::load(expected.name));
  ASSERT_TRUE(image) << "data/" << expected.name << ".png did not load";
  EXPECT_EQ(image->getPath().getName(), std::string(expected.name) + ".png");
  EXPECT_EQ(image->getWidth(), expected.width);
  EXPECT_EQ(image->getHeight(), expected.height);
  EXPECT_EQ(image->getFormat(), expected.format);

  // Not a blank field: a failed render would still have the right size.
  const std::uint8_t* pixels = image->getPixels();
  const std::uint8_t* end = pixels + image->getPixelDataSize();
  EXPECT_NE(std::find_if(pixels, end, [&](std::uint8_t b) { return b != pixels[0]; }), end);

  // An image with alpha is meant to be layered: its top corner is clear
  // sky and its bottom corner opaque.
  if (expected.format == RGBA8888) {
    const std::uint32_t last = (expected.width * expected.height - 1) * 4;
    EXPECT_EQ(pixels[3], 0);
    EXPECT_EQ(pixels[last + 3], 255);
  }
}

INSTANTIATE_TEST_SUITE_P(, DemoAssets, ::testing::ValuesIn(kDemoImages),
                         [](const auto& info) { return std::string(info.param.name); });

// The model tools/make_model writes: found by name, whole, with the
// texture inside it and nothing to warn about.
TEST(DemoModel, theKnotLoadsByNameWithItsTexture) {
  test::LogCapture log;
  Ptr<Library> library = Library::create();
  ASSERT_TRUE(library);
  ASSERT_TRUE(Resource<Model>::addSearchPath("data"));
  Ptr<Model> knot(Resource<Model>::load("knot"));
  ASSERT_TRUE(knot) << "data/knot.glb did not load";
  EXPECT_EQ(knot->getPath().getName(), "knot.glb");
  ASSERT_EQ(knot->mesh->geometries.size(), 1u);
  EXPECT_EQ(knot->mesh->geometries[0].triangles.size(), 2u * 192u * 20u);
  const ModelMaterial& material = knot->materials.at(knot->geometryMaterials[0]);
  EXPECT_EQ(material.name, "banded");
  ASSERT_TRUE(material.baseColorImage);
  EXPECT_EQ(material.baseColorImage->getWidth(), 64u);
  // The size a show's camera is placed for.
  float reach = 0.f;
  for (const MeshVertex& vertex : knot->mesh->vertices)
    reach = std::max(reach, vertex.position.length());
  EXPECT_GT(reach, 1.5f);
  EXPECT_LT(reach, 1.7f);
  EXPECT_TRUE(log.entries().empty()) << log.texts().front();
}

}  // namespace
