// What an audience sees of data/brindel.show, frame by frame at 16:9: the
// pixels of chosen moments drawn as a render draws them.
#include <tovel/Engine.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/GL/Shader.h>
#include <tovel/render/Style.h>
#include <tovel/render/Terrain.h>
#include <tovel/show/Effect.h>
#include <tovel/show/Show.h>

#include <kesh/Font.h>
#include <kesh/Image.h>
#include <kesh/Mesh.h>
#include <kesh/Ptr.h>
#include <kesh/Resource.h>

#include "LogCapture.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace tovel::show;

namespace {

constexpr int kWidth = 320, kHeight = 180;

struct Frame {
  std::vector<unsigned char> rgba;
  std::array<int, 3> at(int x, int y) const {
    const unsigned char* p = &rgba[(std::size_t(y) * kWidth + x) * 4];
    return {p[0], p[1], p[2]};
  }
  // The mean of all channels of all pixels, 0 to 255.
  double mean() const {
    double sum = 0.0;
    for (std::size_t i = 0; i < rgba.size(); i += 4)
      sum += rgba[i] + rgba[i + 1] + rgba[i + 2];
    return sum / (3.0 * kWidth * kHeight);
  }
};

class BrindelLookGL : public ::testing::Test {
protected:
  void SetUp() override {
    engine = tovel::Engine::create();
    ASSERT_TRUE(engine);
    kesh::CodecRegistry::getCurrent()->addSearchPathToAll("data");
    tovel::GL::ContextSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.depthBits = 24;
    ASSERT_TRUE(engine->openWindow(settings, tovel::Session::RENDERER));
    show = kesh::Ptr<Show>(kesh::Resource<Show>::load("brindel"));
    ASSERT_TRUE(show);
  }
  void TearDown() override {
    show.reset();
    engine.reset();
  }

  // The show at time t, as the player draws it into the window.
  Frame frameAt(double t) {
    show->advanceTo(t);
    tovel::GL::ScreenCanvas canvas;
    canvas.begin();
    canvas.clearColorBuffer(kesh::ColorRGBA(0, 0, 0, 1));
    show->getRoot().render();
    canvas.end();
    Frame frame;
    frame.rgba.resize(std::size_t(kWidth) * kHeight * 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return frame;
  }

  test::LogCapture log;
  kesh::Ptr<tovel::Engine> engine;
  kesh::Ptr<Show> show;
};

TEST_F(BrindelLookGL, theFirstSecondIsNotBlack) {
  for (double t : {0.0, 0.25, 0.5, 1.0})
    EXPECT_GT(frameAt(t).mean(), 20.0) << "at " << t << " s";
  EXPECT_TRUE(log.entries().empty()) << testing::PrintToString(log.texts());
}

TEST_F(BrindelLookGL, theValleyIsAFineHeightmapWithItsRiverInSightAndNoEdgeAgainstTheSky) {
  tovel::render::Terrain* valley = tovel::render::Terrain::find("valley");
  if (!valley)
    valley = kesh::Resource<tovel::render::Terrain>::load("valley");
  ASSERT_TRUE(valley);
  EXPECT_GE(valley->getWidth(), 256u);
  EXPECT_GE(valley->getDepth(), 256u);

  // Over the river early in the flight: water, bluer than it is red or
  // green, fills a good part of the lower middle of the picture.
  const Frame flight = frameAt(12.0);
  int water = 0;
  for (int y = 0; y < kHeight / 2; y++) {
    for (int x = kWidth / 3; x < 2 * kWidth / 3; x++) {
      const auto p = flight.at(x, y);
      water += p[2] > p[0] + 20 && p[2] > p[1] + 20;
    }
  }
  EXPECT_GT(water, kWidth * kHeight / 40) << "river pixels";

  // At the end of the flight the camera has passed the terrain's far edge
  // and looks out over it: down the picture the land must melt into the
  // sky, with no row that jumps from sky to ground.
  const Frame end = frameAt(23.5);
  // Columns beside the river, whose banks are edges of their own.
  for (int x : {kWidth / 8, kWidth / 4, 3 * kWidth / 4, 7 * kWidth / 8}) {
    for (int y = 1; y < kHeight; y++) {
      const auto a = end.at(x, y - 1), b = end.at(x, y);
      const int step = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
      EXPECT_LT(step, 24) << "between rows " << y - 1 << " and " << y << " at x = " << x;
    }
  }
  EXPECT_TRUE(log.entries().empty()) << testing::PrintToString(log.texts());
}

}  // namespace
