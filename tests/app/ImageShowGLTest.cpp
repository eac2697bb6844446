// The whole program plays a show of the effect "Image" from its data folder.
#include "Program.h"
#include "TempDir.h"

#include <kesh/Image.h>
#include <kesh/ImageCodecPNG.h>
#include <kesh/Ptr.h>
#include <kesh/Ref.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// RGB888 takes three bytes a pixel, so the 4 by 4 image is filled as 16 consecutive triples: pixel
// 5 occupies bytes 15 to 17.
kesh::Ref<kesh::Image> solidImage(unsigned char r, unsigned char g, unsigned char b) {
  kesh::Ref<kesh::Image> image(new kesh::Image(kesh::RGB888, 4, 4));
  for (unsigned i = 0; i < 16; i++) {
    image->getPixels()[i * 3] = r;
    image->getPixels()[i * 3 + 1] = g;
    image->getPixels()[i * 3 + 2] = b;
  }
  return image;
}

// The show found by name, and the same show given by path: either way its
// images become textures.
class ImageEffectProgram : public ::testing::TestWithParam<bool> {};

TEST_P(ImageEffectProgram, aShowWithAnImagePlays) {
  const bool byPath = GetParam();
  test::TempDir dir;
  test::gl::makeRunFolder(dir.path());
  {
    kesh::ImageCodecPNG codec;
    // The picture has to be on disk before the program starts. The show's key names it as
    // "orange", without folder or extension.
    ASSERT_TRUE(codec.write(kesh::Path(dir.file("data/orange.png")), *solidImage(255, 128, 0)));
  }
  // With a path, the show sits in shows/ while its picture stays in data/, so the image must be
  // found independently of the show's own folder. Without one, the program gets no argument and
  // looks for brindel.show itself.
  dir.write(byPath ? "shows/picture.show" : "brindel.show", R"(<show title="Picture">
 <effect name="picture" type="Image" start="0" duration="2.5">
  <property name="Image"><key moment="0" value="orange"/></property>
  <property name="Alpha"><key moment="0" value="1"/></property>
 </effect>
</show>)");
  test::gl::Program program(BRINDEL_EXECUTABLE, dir.path(),
                            byPath ? std::vector<std::string>{"shows/picture.show"} : std::vector<std::string>{});
  ASSERT_NE(test::gl::waitForWindow("Picture"), 0u) << program.errorOutput();
  // The image fills the screen once the show runs.
  test::gl::Pixel centre{};
  // Polls for at least 10 s if red never reaches 255; centre then keeps the last sample, which the
  // checks below report.
  for (int i = 0; i < 200; i++) {
    centre = test::gl::screenPixel(512, 384);
    if (centre.r == 255)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(centre.r, 255);
  // Only the middle value gets a tolerance, for rounding on the way to the screen; 0 and 255 must
  // arrive exactly.
  EXPECT_NEAR(centre.g, 128, 1);
  EXPECT_EQ(centre.b, 0);
  ASSERT_TRUE(program.waitForExit(30));
  EXPECT_EQ(program.exitCode(), 0) << program.errorOutput();
  EXPECT_EQ(program.errorOutput().find("Cannot create texture"), std::string::npos) << program.errorOutput();
}

INSTANTIATE_TEST_SUITE_P(, ImageEffectProgram, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "byPath" : "byName"); });

// While the program plays, the picture's file is replaced as an image
// editor saves it, and the screen follows without a restart.
TEST(ImageEffectReload, aRewrittenPictureShowsWhileTheProgramRuns) {
  test::TempDir dir;
  test::gl::makeRunFolder(dir.path());
  kesh::ImageCodecPNG codec;
  ASSERT_TRUE(codec.write(kesh::Path(dir.file("data/picture.png")), *solidImage(255, 128, 0)));
  dir.write("brindel.show", R"(<show title="Reloading">
 <effect name="picture" type="Image" start="0" duration="10">
  <property name="Image"><key moment="0" value="picture"/></property>
  <property name="Alpha"><key moment="0" value="1"/></property>
 </effect>
</show>)");
  test::gl::Program program(BRINDEL_EXECUTABLE, dir.path());
  ASSERT_NE(test::gl::waitForWindow("Reloading"), 0u) << program.errorOutput();
  // Compares all three channels within 1 and gives up after 400 tries 50 ms apart, at least 20 s.
  auto waitForCentre = [](int r, int g, int b) {
    for (int i = 0; i < 400; i++) {
      const test::gl::Pixel centre = test::gl::screenPixel(512, 384);
      if (std::abs(centre.r - r) <= 1 && std::abs(centre.g - g) <= 1 && std::abs(centre.b - b) <= 1)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  // The first picture must be on screen before its file is replaced. Otherwise the program might
  // load only the second one, and the test would pass without any reload.
  ASSERT_TRUE(waitForCentre(255, 128, 0)) << program.errorOutput();
  // Same path, new content. Every channel differs from the old colour by far more than the
  // tolerance, so the old picture cannot satisfy the next wait.
  ASSERT_TRUE(codec.write(kesh::Path(dir.file("data/picture.png")), *solidImage(0, 64, 255)));
  EXPECT_TRUE(waitForCentre(0, 64, 255)) << program.errorOutput();
  ASSERT_TRUE(program.waitForExit(60));
  EXPECT_EQ(program.exitCode(), 0) << program.errorOutput();
  // Checked after the exit, so it covers the entire run: a reload attempt that failed before a
  // later one succeeded still fails the test.
  EXPECT_EQ(program.errorOutput().find("Cannot reload"), std::string::npos) << program.errorOutput();
}

}  // namespace
