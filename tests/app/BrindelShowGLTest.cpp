// The production's own show, data/brindel.show: it reads with every image
// found, reaches its intended shape, and saves back byte for byte.
#include <tovel/show/EffectTypes.h>

#include <tovel/GL/Context.h>
#include <tovel/GL/Renderer.h>
#include <tovel/Engine.h>
#include <tovel/show/Effect.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/Property.h>
#include <tovel/show/Show.h>

#include <kesh/Image.h>
#include <kesh/Ptr.h>
#include <kesh/Resource.h>

#include "LogCapture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace tovel::show;

namespace {

int depthOf(const Effect& effect) {
  int deepest = 0;
  for (const Effect* child : effect.getChildren())
    deepest = std::max(deepest, depthOf(*child));
  return deepest + 1;
}

void visit(const Effect& effect, const std::function<void(const Effect&)>& f) {
  f(effect);
  for (const Effect* child : effect.getChildren())
    visit(*child, f);
}

}  // namespace

TEST(BrindelShow, readsWithItsImagesAndSavesBackUnchanged) {
  kesh::Ptr<tovel::Engine> engine = tovel::Engine::create();
  ASSERT_TRUE(engine);
  ASSERT_TRUE(kesh::Resource<kesh::Image>::addSearchPath("data"));
  ASSERT_TRUE(kesh::Resource<Show>::addSearchPath("data"));
  tovel::GL::ContextSettings settings;
  settings.width = 320;
  settings.height = 240;
  ASSERT_TRUE(tovel::GL::Context::create(settings));
  ASSERT_TRUE(tovel::GL::Renderer::create());
  registerEffectTypes();

  {
    test::LogCapture log;
    kesh::Ptr<Show> show(kesh::Resource<Show>::load("brindel"));
    ASSERT_TRUE(show);
    EXPECT_TRUE(log.entries().empty()) << testing::PrintToString(log.texts());
    EXPECT_EQ(show->getTitle(), "brindel");
    EXPECT_EQ(show->getMusicPath().asString(), "data/brindel.ogg");
    EXPECT_TRUE(kesh::Path("data/brindel.ogg").isFile());
    EXPECT_NEAR(show->getDuration(), 60.0, 0.5);
    EXPECT_GE(depthOf(show->getRoot()), 4) << "root, sections, groups, effects";

    // Every effect type is used, and every image key found its texture.
    std::set<std::string> types;
    int imageKeys = 0;
    visit(show->getRoot(), [&](const Effect& e) {
      types.insert(e.getType().getName());
      if (Property* image = e.findProperty("Image"); image && e.getType().getName() == "Image")
        for (PropertyKey* key : image->getKeys()) {
          EXPECT_FALSE(key->getValueText().empty()) << e.getName();
          imageKeys++;
        }
    });
    EXPECT_EQ(types, (std::set<std::string>{"Null effect", "Clear screen", "Image"}));
    EXPECT_GT(imageKeys, 10);

    test::TempDir dir;
    ASSERT_TRUE(kesh::Resource<Show>::save(kesh::Path(dir.file("brindel.show")), *show));
    EXPECT_EQ(test::readFile(dir.file("brindel.show")), test::readFile("data/brindel.show"));
  }
  tovel::GL::Renderer::destroy();
}
