// The player's calls into the sound layer, in order, against a recording
// double of the eight operations. A player needs no window.
#include <tovel/show/Player.h>

#include "LogCapture.h"
#include "RecordingSound.h"

#include <tovel/show/Show.h>

#include <gtest/gtest.h>

#include <chrono>

#include "TestEffectTypes.h"

namespace {
const bool builtInTypes = test::useBuiltInEffectTypes();
}

using Calls = std::vector<std::string>;

namespace {

class MusicTest : public ::testing::Test {
protected:
  // A fresh player on an empty show for each test. It is made after the recording double, which is
  // a member and so already stands when SetUp runs.
  void SetUp() override { player = new tovel::show::Player(kesh::Ptr<tovel::show::Show>(tovel::show::Show::create(""))); }
  void TearDown() override { player.reset(); }
  // The path has to be set before startMusic, which opens whatever the show names at that moment.
  void useMusic(const char* path) { player->getShow().setMusicPath(kesh::Path(path)); }
  bool startMusic() { return player->startMusic(); }
  void stopMusic() { player->stopMusic(); }

  // Declared before the player and therefore destroyed after it, so calls made while the player
  // goes away still find the double.
  test::RecordingSound sound;
  kesh::Ptr<tovel::show::Player> player;
};

}  // namespace

TEST_F(MusicTest, noMusicPathOnlyInitialisesAndCloses) {
  test::LogCapture log;
  EXPECT_TRUE(startMusic());
  player->togglePause();
  player->setTime(3);
  stopMusic();
  EXPECT_EQ(sound.calls(), (Calls{"init(44100, 32, 2)", "close()"}));
  EXPECT_TRUE(log.entries().empty());
}

TEST_F(MusicTest, withoutADeviceNothingFollowsTheClock) {
  sound.initResult = false;
  useMusic("data/brindel.ogg");
  EXPECT_FALSE(startMusic());
  player->togglePause();
  player->setTime(2);
  stopMusic();
  EXPECT_EQ(sound.calls(), (Calls{"init(44100, 32, 2)", "close()"}));
}

TEST_F(MusicTest, failedPlayStillClosesTheStreamWithoutStop) {
  sound.playResult = -1;
  useMusic("data/brindel.ogg");
  EXPECT_FALSE(startMusic());
  stopMusic();
  EXPECT_EQ(sound.calls(), (Calls{"init(44100, 32, 2)", "openStream(data/brindel.ogg, 0x2000, 0, 0)",
                                  "playStream(-1, stream1)", "closeStream(stream1)",
                                  "close()"}));
}

TEST_F(MusicTest, followsPauseResumeAndSeeks) {
  sound.playResult = 3;
  useMusic("song.ogg");
  ASSERT_TRUE(startMusic());
  sound.clear();
  tovel::show::Player* p = player.get();
  p->togglePause();  // the clock was paused at 0: it resumes
  p->togglePause();
  p->setTime(12.3456);
  p->setTime(-0.6);
  EXPECT_EQ(p->getTime(), -0.6);
  stopMusic();
  EXPECT_EQ(sound.calls(), (Calls{"setPaused(3, false)", "setPaused(3, true)",
                                  "setStreamTime(stream1, 12345)", "setStreamTime(stream1, -600)",
                                  "stopStream(stream1)", "closeStream(stream1)", "close()"}));
}

TEST_F(MusicTest, failedOpenGivesNoStream) {
  sound.openResult = false;
  useMusic("missing.ogg");
  EXPECT_FALSE(startMusic());
  stopMusic();
  EXPECT_EQ(sound.calls().back(), "close()");
  EXPECT_EQ(sound.calls().size(), 3u);
}

// A new show replaces the old one's music; the sound layer stays open.
TEST_F(MusicTest, anotherShowBringsItsOwnMusic) {
  sound.playResult = 3;
  useMusic("first.ogg");
  ASSERT_TRUE(startMusic());
  player->setTime(5.0);
  sound.clear();
  kesh::Ptr<tovel::show::Show> next(tovel::show::Show::create(""));
  next->setMusicPath(kesh::Path("second.ogg"));
  player->setShow(std::move(next));
  EXPECT_EQ(player->getTime(), 0.0);
  EXPECT_EQ(player->getShow().getMusicPath().asString(), "second.ogg");
  EXPECT_EQ(sound.calls(), (Calls{"stopStream(stream1)", "closeStream(stream1)",
                                  "openStream(second.ogg, 0x2000, 0, 0)", "playStream(-1, stream2)",
                                  "setPaused(3, true)"}));
}

// Looping over 2 to 2.05 s on the running clock: playback that starts
// inside the region or at its end wraps back into it; playback that starts
// past it runs on.
TEST(PlayerLoop, wrapsFromInsideTheRegionAndFromItsEndButNotFromPastIt) {
  struct Case {
    const char* name;
    double from;
    bool wraps;
  } cases[] = {{"inside", 2.04, true}, {"atTheEnd", 2.05, true}, {"past", 2.1, false}};
  for (const Case& c : cases) {
    tovel::show::Player player(tovel::show::Show::create(""));
    player.getShow().setLoop(tovel::show::LoopRegion{2.0, 2.05});
    player.setLooping(true);
    player.setTime(c.from);
    player.togglePause();
    // Until the clock went back, or ran a tenth of a second on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    double time = c.from;
    while (std::chrono::steady_clock::now() < deadline) {
      player.readClock();
      time = player.getTime();
      if (time < c.from || time > c.from + 0.1)
        break;
    }
    if (c.wraps) {
      EXPECT_GE(time, 2.0) << c.name;
      EXPECT_LT(time, c.from) << c.name;
    } else {
      EXPECT_GT(time, c.from + 0.1) << c.name;
    }
  }
}
