// What an audience sees of data/brindel.show, frame by frame at 16:9: the
// pixels of chosen moments drawn as a render draws them.
#include <tovel/Engine.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/GL/Shader.h>
#include <tovel/render/Mesh.h>
#include <tovel/render/Style.h>
#include <tovel/render/Terrain.h>
#include <tovel/show/Effect.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/Property.h>
#include <tovel/show/Show.h>

#include <kesh/Font.h>
#include <kesh/Image.h>
#include <kesh/Mesh.h>
#include <kesh/Ptr.h>
#include <kesh/Resource.h>

#include "LogCapture.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <set>
#include <string>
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

void visit(const Effect& effect, const std::function<void(const Effect&)>& f) {
  f(effect);
  for (const Effect* child : effect.getChildren())
    visit(*child, f);
}

std::string firstValue(const Effect& effect, const char* property) {
  const Property* p = effect.findProperty(property);
  return p && p->getKeyCount() > 0 ? p->getKeys()[0]->getValueText() : std::string();
}

TEST_F(BrindelLookGL, everyPairOfSectionsMeetsInATransitionUnlessItIsACutOnTheBeat) {
  // The one cut: the drop into the peak, on its downbeat.
  const std::set<std::string> cuts{"Peak"};
  std::vector<const Effect*> sections(show->getRoot().getChildren().begin(), show->getRoot().getChildren().end());
  std::sort(sections.begin(), sections.end(),
            [](const Effect* a, const Effect* b) { return a->getStart() < b->getStart(); });
  std::set<std::string> layers;
  visit(show->getRoot(), [&](const Effect& e) {
    if (e.getType().getName() == "Layer")
      layers.insert(e.getName());
  });
  ASSERT_GE(sections.size(), 6u);
  for (std::size_t i = 1; i < sections.size(); i++) {
    const Effect& before = *sections[i - 1];
    const Effect& after = *sections[i];
    const double boundary = after.getStart();
    if (cuts.count(after.getName())) {
      EXPECT_DOUBLE_EQ(before.getStart() + before.getDuration(), boundary) << after.getName();
      EXPECT_NEAR(std::fmod(boundary, 0.5), 0.0, 1e-9) << after.getName() << " cuts off the beat";
      continue;
    }
    // A crossfade or a wipe from the boundary on, between the canvas and a
    // layer, while both sections play.
    const Effect* found = nullptr;
    for (const Effect* section : {&before, &after}) {
      for (const Effect* child : section->getChildren()) {
        const std::string program = firstValue(*child, "Program");
        if ((program == "post/crossfade" || program == "post/wipe") &&
            std::abs(section->getStart() + child->getStart() - boundary) < 1e-9)
          found = child;
      }
    }
    ASSERT_TRUE(found) << "no transition from " << before.getName() << " to " << after.getName();
    EXPECT_GE(found->getDuration(), 0.5) << found->getName();
    EXPECT_GE(before.getStart() + before.getDuration(), boundary + found->getDuration()) << before.getName();
    const std::string first = firstValue(*found, "iChannel0"), second = firstValue(*found, "iChannel1");
    EXPECT_TRUE((first == "canvas" && layers.count(second)) || (second == "canvas" && layers.count(first)))
        << found->getName() << " reads " << first << " and " << second;

    // Half way through, the frame is neither section's alone.
    const Frame start = frameAt(boundary - 0.02), middle = frameAt(boundary + found->getDuration() / 2),
                end = frameAt(boundary + found->getDuration() + 0.02);
    EXPECT_GT(std::abs(middle.mean() - start.mean()) + std::abs(middle.mean() - end.mean()), 1.0) << found->getName();
  }
  EXPECT_TRUE(log.entries().empty()) << testing::PrintToString(log.texts());
}

const Effect* findEffect(const Effect& root, const std::string& name) {
  const Effect* found = nullptr;
  visit(root, [&](const Effect& e) {
    if (e.getName() == name)
      found = &e;
  });
  return found;
}

TEST_F(BrindelLookGL, theIntroAndThePeakBloomAndThePeaksGlowLeavesTrails) {
  for (const std::string section : {"Intro", "Peak"}) {
    // post/add puts a glow layer on the section's picture; the glow is the
    // picture's bright part, blurred along x and y.
    const Effect* bloom = findEffect(show->getRoot(), section + " bloom");
    ASSERT_TRUE(bloom) << section;
    EXPECT_EQ(firstValue(*bloom, "Program"), "post/add");
    EXPECT_EQ(firstValue(*bloom, "iChannel0"), section + " picture");
    const Effect* glow = findEffect(show->getRoot(), firstValue(*bloom, "iChannel1"));
    ASSERT_TRUE(glow) << section;
    EXPECT_EQ(glow->getType().getName(), "Layer");
    std::vector<std::string> programs;
    for (const Effect* pass : glow->getChildren())
      programs.push_back(firstValue(*pass, "Program") + (firstValue(*pass, "Program") == "post/blur"
                                                              ? " " + firstValue(*pass, "vertical") : ""));
    const std::vector<std::string> expected =
        section == "Intro"
            ? std::vector<std::string>{"post/threshold", "post/blur 0.000000", "post/blur 1.000000"}
            : std::vector<std::string>{"post/threshold", "post/blur 0.000000", "post/blur 1.000000", "post/trails"};
    EXPECT_EQ(programs, expected) << section;
    if (section == "Peak") {
      EXPECT_EQ(firstValue(*glow->getChildren().back(), "iChannel1"), glow->getName())
          << "the trails read the glow's own last frame";
    }
  }

  // The title glows: with the bloom's intensity at 0 (a key of 0 at the
  // moment drawn) the frame is darker.
  const double bloomed = frameAt(3.0).mean();
  Effect* bloom = const_cast<Effect*>(findEffect(show->getRoot(), "Intro bloom"));
  Property* intensity = bloom->findProperty("intensity");
  ASSERT_TRUE(intensity);
  intensity->createKey(3.0 - bloom->getStart(), "0");
  EXPECT_GT(bloomed, frameAt(3.0).mean() + 2.0);
  EXPECT_TRUE(log.entries().empty()) << testing::PrintToString(log.texts());
}

TEST_F(BrindelLookGL, picturesAreDrawnAtTheirOwnAspectRatio) {
  // No Image effect stretches a picture over the canvas: every image is
  // read by post/picture, which keeps its pixels square.
  int pictures = 0;
  visit(show->getRoot(), [&](const Effect& e) {
    EXPECT_NE(e.getType().getName(), "Image") << e.getName();
    for (const char* input : {"iChannel0", "iChannel1", "iChannel2", "iChannel3"}) {
      const std::string name = firstValue(e, input);
      // The live one, or one read now (and then owned here).
      const kesh::Ptr<kesh::Image> loaded(kesh::Image::find(name) ? nullptr : kesh::Resource<kesh::Image>::load(name));
      if (kesh::Image::find(name)) {
        EXPECT_EQ(firstValue(e, "Program"), "post/picture") << e.getName() << " reads " << name;
        pictures++;
      }
    }
  });
  EXPECT_GE(pictures, 4);
}

// The production uses what the engine offers for material made elsewhere:
// a Scene draws an imported glTF model, which shows over the plasma in its
// own colours, and a Text with accented letters is drawn from a font file
// with no glyph missing.
TEST_F(BrindelLookGL, showsAnImportedModelAndAccentedTextFromAFontFile) {
  const Effect* knot = findEffect(show->getRoot(), "Knot");
  ASSERT_TRUE(knot);
  EXPECT_EQ(knot->getType().getName(), "Scene");
  const std::string model = firstValue(*knot, "Model");
  // Once drawn, the knot is a mesh read from its glTF file.
  frameAt(knot->getParent()->getParent()->getStart() + knot->getStart());
  const tovel::render::Mesh* mesh = tovel::render::Mesh::find(model);
  ASSERT_TRUE(mesh) << model;
  EXPECT_NE(mesh->getPath().asString().find(".glb"), std::string::npos) << mesh->getPath().asString();
  const double knotTime = knot->getParent()->getParent()->getStart() + knot->getStart() + 4.0;
  const Frame withKnot = frameAt(knotTime);
  // The knot's gold and teal bands at the centre, where the plasma
  // alone never holds both.
  int gold = 0, teal = 0;
  for (int y = kHeight / 3; y < 2 * kHeight / 3; y++)
    for (int x = kWidth / 3; x < 2 * kWidth / 3; x++) {
      const std::array<int, 3> p = withKnot.at(x, y);
      gold += p[0] > 180 && p[1] > 120 && p[2] < 90;
      teal += p[0] < 60 && p[1] > 60 && p[2] > 70 && p[2] < 140;
    }
  EXPECT_GT(gold, 100);
  EXPECT_GT(teal, 100);

  const Effect* greetings = findEffect(show->getRoot(), "Greetings");
  ASSERT_TRUE(greetings);
  const std::string words = firstValue(*greetings, "Text");
  EXPECT_TRUE(std::any_of(words.begin(), words.end(), [](char c) { return static_cast<unsigned char>(c) > 127; }))
      << words;
  EXPECT_NE(firstValue(*greetings, "Font").find(".ttf"), std::string::npos);
  const double textTime = greetings->getParent()->getParent()->getStart() + greetings->getStart() + 1.5;
  const Frame withText = frameAt(textTime);
  int ink = 0;
  for (int y = 0; y < kHeight / 6; y++)
    for (int x = 0; x < kWidth; x++)
      ink += withText.at(x, y)[0] > 128;
  EXPECT_GT(ink, 50) << "the greetings stand near the bottom";
  EXPECT_TRUE(log.entries().empty()) << testing::PrintToString(log.texts());
}

}  // namespace
