// The production's own show, data/brindel.show: it reads with every image
// and program found, reaches its intended shape, saves back byte for byte,
// and every section draws with every resource it names.
#include <tovel/show/EffectTypes.h>

#include <tovel/GL/Context.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/GL/Shader.h>
#include <tovel/GL/Renderer.h>
#include <tovel/Engine.h>
#include <tovel/render/Style.h>
#include <tovel/render/Terrain.h>
#include <tovel/show/Effect.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/Property.h>
#include <tovel/show/Show.h>

#include <kesh/Font.h>
#include <kesh/Image.h>
#include <kesh/Ptr.h>
#include <kesh/Resource.h>

#include "LogCapture.h"
#include "TempDir.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

using namespace tovel::show;

namespace {

// Counts levels, not links: a childless effect gives 1 and each parent adds one to its deepest
// child. A root holding a section holding a group holding an effect gives 4.
int depthOf(const Effect& effect) {
  int deepest = 0;
  for (const Effect* child : effect.getChildren())
    deepest = std::max(deepest, depthOf(*child));
  return deepest + 1;
}

// Pre-order walk: f sees an effect before its children, and the starting effect itself is
// included.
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
  ASSERT_TRUE(kesh::Resource<tovel::GL::FragmentShader>::addSearchPath("data"));
  ASSERT_TRUE(kesh::Resource<tovel::render::Terrain>::addSearchPath("data"));
  ASSERT_TRUE(kesh::Resource<tovel::render::Style>::addSearchPath("data"));
  ASSERT_TRUE(kesh::Resource<kesh::Font>::addSearchPath("data"));
  tovel::GL::ContextSettings settings;
  settings.width = 320;
  settings.height = 240;
  settings.depthBits = 24;
  ASSERT_TRUE(engine->openWindow(settings, tovel::Session::RENDERER));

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

    // Every effect type but the Image is used (pictures are drawn at their
    // own aspect ratio by data/post/picture), and the peak's cuts show
    // every picture.
    std::set<std::string> types, images;
    visit(show->getRoot(), [&](const Effect& e) {
      types.insert(e.getType().getName());
      Property* program = e.findProperty("Program");
      if (program && program->getKeyCount() == 1 && program->getKeys()[0]->getValueText() == "post/picture")
        images.insert(e.findProperty("iChannel0")->getKeys()[0]->getValueText());
    });
    EXPECT_EQ(types, (std::set<std::string>{"Null effect", "Clear screen", "Layer", "Shader", "Scene", "Text"}));
    EXPECT_EQ(images, (std::set<std::string>{"rings", "plasma", "gradient", "grid"}));

    // Each section starts on a bar and draws what it names: nothing is
    // missing, no program fails, nothing is left in GL's error flag.
    for (Effect* section : show->getRoot().getChildren()) {
      EXPECT_NEAR(std::fmod(section->getStart(), 2.0), 0.0, 1e-9) << section->getName();
      for (double at : {0.25, 0.5, 0.75}) {
        show->getRoot().setDuration(show->getDuration());
        Show::updateEffect(show->getRoot(), section->getStart() + at * section->getDuration());
        tovel::GL::ScreenCanvas canvas;
        canvas.begin();
        canvas.clearColorBuffer(kesh::ColorRGBA(0, 0, 0, 1));
        show->getRoot().render();
        canvas.end();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << section->getName();
      }
    }
    EXPECT_TRUE(log.entries().empty()) << testing::PrintToString(log.texts());

    test::TempDir dir;
    ASSERT_TRUE(kesh::Resource<Show>::save(kesh::Path(dir.file("brindel.show")), *show));
    EXPECT_EQ(test::readFile(dir.file("brindel.show")), test::readFile("data/brindel.show"));
  }
}
