// A show read from its text and played into a real window, as the editor
// plays it with the interface hidden.
#include <tovel/GL/Context.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/show/Effect.h>
#include <tovel/show/Show.h>
#include <tovel/show/ShowCodec.h>

#include "TempDir.h"
#include "WindowFixture.h"

#include <kesh/Ptr.h>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>

#include "TestEffectTypes.h"

namespace {
const bool builtInTypes = test::useBuiltInEffectTypes();
}

using tovel::GL::Context;
using namespace tovel::show;

namespace {

class ShowGL : public test::gl::WindowFixture {
protected:
  // One frame at show time t; the pixel in the middle of the window.
  static Pixel frame(Show& show, double t) {
    Effect& root = show.getRoot();
    root.setDuration(show.getDuration());
    root.invalidate();
    Show::updateEffect(root, t);
    root.prepare();
    tovel::GL::ScreenCanvas canvas;
    canvas.begin();
    root.render();
    canvas.end();
    Pixel p = pixelAt(32, 24);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return p;
  }

  test::TempDir dir;
  ShowCodec codec;
};

}  // namespace

TEST_F(ShowGL, aColourCutPlaysTheSameAfterSaveAndLoad) {
  // A "Clear screen" from 1 s to 5 s that cuts from red to blue at
  // 2 s of its own time. Saved and read three times, it must play the same.
  std::string path = dir.write("cut.show", R"(<show title="Cut">
 <effect name="Flash" type="Clear screen" start="1" duration="4">
  <property name="Color">
   <key moment="0" value="1 0 0"/>
   <key moment="2" value="1 0 0"/>
   <key moment="2" value="0 0 1"/>
   <key moment="4" value="0 0 1"/>
  </property>
 </effect>
</show>)");
  const Pixel red = {255, 0, 0}, blue = {0, 0, 255};
  for (int round = 0; round < 3; round++) {
    kesh::Ptr<Show> show(codec.read(kesh::Path(path), ""));
    ASSERT_TRUE(show);
    EXPECT_EQ(frame(*show, 1.5), red) << "round " << round;
    EXPECT_EQ(frame(*show, 2.99), red) << "round " << round;
    EXPECT_EQ(frame(*show, 3.0), blue) << "round " << round;
    EXPECT_EQ(frame(*show, 4.5), blue) << "round " << round;
    path = dir.file("saved" + std::to_string(round) + ".show");
    ASSERT_TRUE(codec.write(kesh::Path(path), *show));
  }
}
