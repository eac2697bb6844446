// The player plays shows into a real window with no widget at all: this
// test binary links the show model, not the widget library.
#include <tovel/GL/Context.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/show/Effect.h>
#include <tovel/show/Player.h>
#include <tovel/show/Show.h>
#include <tovel/show/ShowCodec.h>

#include "CurrentRegistry.h"
#include "LogCapture.h"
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

class PlayerGL : public test::gl::WindowFixture {
protected:
  // A show of one "Clear screen" effect named "Flash" (and a child named
  // "Inner"), lasting `duration` seconds in one colour.
  std::string writeShow(const std::string& file, const char* colour, double duration) {
    return dir.write(file, "<show title=\"" + file + "\">\n <effect name=\"Flash\" type=\"Clear screen\" start=\"0\" "
                               "duration=\"" + std::to_string(duration) + "\">\n  <property name=\"Color\"><key "
                               "moment=\"0\" value=\"" + colour + "\"/></property>\n  <effect name=\"Inner\" "
                               "type=\"Null effect\" duration=\"1\"/>\n </effect>\n</show>\n");
  }

  // One frame at time t, as the player draws it; the pixel in the middle.
  static Pixel frame(Player& player, double t) {
    player.setTime(t);
    player.advance();
    tovel::GL::ScreenCanvas canvas;
    canvas.begin();
    player.render();
    canvas.end();
    return pixelAt(32, 24);
  }

  test::TempDir dir;
  // Shows are read by path through the current registry's show codec.
  test::CurrentRegistry registry;
  ShowCodec& codec = registry.make<ShowCodec>();
};

}  // namespace

// Two shows of the same effect names, one after the other in one process:
// each reads, and each plays its own picture.
TEST_F(PlayerGL, showsWithTheSameEffectNamesPlayOneAfterTheOther) {
  kesh::Ptr<Show> first(Show::read(kesh::Path(writeShow("first.show", "1 0 0", 2))));
  ASSERT_TRUE(first);
  // The second is read while the first still exists.
  kesh::Ptr<Show> second(Show::read(kesh::Path(writeShow("second.show", "0 0 1", 2))));
  ASSERT_TRUE(second);
  ASSERT_TRUE(first->findEffect("Flash") && second->findEffect("Flash"));
  EXPECT_NE(first->findEffect("Inner"), second->findEffect("Inner"));

  Player player(std::move(first));
  EXPECT_EQ(frame(player, 0.5), (Pixel{255, 0, 0}));
  player.setShow(std::move(second));
  EXPECT_EQ(player.getShow().getTitle(), "second.show");
  EXPECT_EQ(player.getTime(), 0.0);
  EXPECT_EQ(frame(player, 0.5), (Pixel{0, 0, 255}));
}

// play() runs the show against the clock to its end and returns; the
// window stays open.
TEST_F(PlayerGL, playsAShowToItsEnd) {
  kesh::Ptr<Show> show(Show::read(kesh::Path(writeShow("short.show", "0 1 0", 0.25))));
  ASSERT_TRUE(show);
  Player player(std::move(show));
  // Each frame is drawn before the context presents it: look at it then.
  int frames = 0;
  Pixel last{};
  Context::get()->getFrameSignal().connectFunction([&] {
    last = pixelAt(32, 24);
    ++frames;
    return true;
  });
  player.play(*Context::get());
  EXPECT_TRUE(player.hasEnded());
  EXPECT_GE(player.getTime(), 0.25);
  EXPECT_FALSE(player.isPaused());
  EXPECT_GT(frames, 0);
  EXPECT_EQ(last, (Pixel{0, 255, 0}));
}

// Reading by path: a missing file, a file of no known kind and a broken
// file each give null with a reason; nothing else changes.
TEST_F(PlayerGL, readingByPathRefusesBadFiles) {
  struct Case {
    std::string path;
  };
  const Case cases[] = {
      {dir.file("missing.show")},
      {dir.write("notes.txt", "<show/>")},
      {dir.write("broken.show", "<show><effect type=\"Null effect\">")},
      {dir.path()},
  };
  for (const Case& c : cases) {
    test::LogCapture log;
    EXPECT_EQ(kesh::Ptr<Show>(Show::read(kesh::Path(c.path))).get(), nullptr) << c.path;
    EXPECT_FALSE(log.entries().empty()) << c.path;
  }
}
