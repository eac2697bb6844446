// The music's calls into the sound layer, in order, against a recording
// double of the eight operations. The editor it follows needs a window.
#include <app/Music.h>

#include "LogCapture.h"
#include "RecordingSound.h"

#include <tovel/GL/Context.h>
#include <tovel/GL/Renderer.h>
#include <tovel/Engine.h>
#include <tovel/UI/Renderer.h>
#include <tovel/demo/Editor.h>
#include <tovel/demo/Show.h>

#include <kesh/Font.h>
#include <kesh/Image.h>
#include <kesh/Resource.h>

#include <gtest/gtest.h>

using tovel::demo::Editor;
using Calls = std::vector<std::string>;

namespace {

// The editor needs a GL context and both renderers, so the fixture builds them from the bottom up
// and takes them down in reverse. Each test gets a fresh fixture, so `sound` starts with its own
// list of calls and its own results.
class MusicTest : public ::testing::Test {
protected:
  void SetUp() override {
    engine = tovel::Engine::create();
    ASSERT_TRUE(engine);
    ASSERT_TRUE(kesh::Resource<kesh::Font>::addSearchPath("data"));
    ASSERT_TRUE(kesh::Resource<kesh::Image>::addSearchPath("data"));
    tovel::GL::ContextSettings settings;
    settings.width = 320;
    settings.height = 240;
    ASSERT_TRUE(tovel::GL::Context::create(settings));
    ASSERT_TRUE(tovel::GL::Renderer::create());
    ASSERT_TRUE(tovel::UI::Renderer::create());
    ASSERT_TRUE(Editor::create(""));
  }
  // Runs even when an assertion in SetUp failed. The music stops first, while the editor it
  // follows still exists. The tests have already compared their calls by then, so a second
  // stopMusic() here cannot disturb them.
  void TearDown() override {
    stopMusic();
    Editor::destroy();
    tovel::UI::Renderer::destroy();
    tovel::GL::Renderer::destroy();
    engine.reset();
  }
  void useMusic(const char* path) { Editor::get()->getShow().setMusicPath(kesh::Path(path)); }

  kesh::Ptr<tovel::Engine> engine;
  test::RecordingSound sound;
};

}  // namespace

TEST_F(MusicTest, noMusicPathOnlyInitialisesAndCloses) {
  test::LogCapture log;
  EXPECT_TRUE(startMusic());
  // Neither the toggle nor the seek may add a call, as there is no stream to pause or move.
  Editor::get()->togglePause();
  Editor::get()->setTime(3);
  stopMusic();
  EXPECT_EQ(sound.calls(), (Calls{"FSOUND_Init(44100, 32, 2)", "FSOUND_Close()"}));
  EXPECT_TRUE(log.entries().empty());
}

TEST_F(MusicTest, withoutADeviceNothingFollowsTheClock) {
  sound.initResult = false;
  useMusic("data/brindel.ogg");
  EXPECT_FALSE(startMusic());
  Editor::get()->togglePause();
  Editor::get()->setTime(2);
  stopMusic();
  EXPECT_EQ(sound.calls(), (Calls{"FSOUND_Init(44100, 32, 2)", "FSOUND_Close()"}));
}

TEST_F(MusicTest, failedPlayStillClosesTheStreamWithoutStop) {
  // The stream opens but gets no channel, so the list below has a Close for it and no Stop.
  sound.playResult = -1;
  useMusic("data/brindel.ogg");
  EXPECT_FALSE(startMusic());
  stopMusic();
  EXPECT_EQ(sound.calls(), (Calls{"FSOUND_Init(44100, 32, 2)", "FSOUND_Stream_Open(data/brindel.ogg, 0x2000, 0, 0)",
                                  "FSOUND_Stream_Play(-1, stream1)", "FSOUND_Stream_Close(stream1)",
                                  "FSOUND_Close()"}));
}

TEST_F(MusicTest, followsPauseResumeAndSeeks) {
  sound.playResult = 3;
  useMusic("song.ogg");
  ASSERT_TRUE(startMusic());
  // Drops the calls made while starting, so the list below begins with the first toggle.
  sound.clear();
  Editor* editor = Editor::get();
  editor->togglePause();  // the clock was paused at 0: it resumes
  editor->togglePause();
  // Seconds become whole milliseconds by cutting, not rounding: 12.3456 s is 12345.6 ms and
  // arrives as 12345. The negative time that follows passes through unclamped, as -600.
  editor->setTime(12.3456);
  editor->setTime(-0.6);
  EXPECT_EQ(editor->getTime(), -0.6);
  stopMusic();
  EXPECT_EQ(sound.calls(), (Calls{"FSOUND_SetPaused(3, false)", "FSOUND_SetPaused(3, true)",
                                  "FSOUND_Stream_SetTime(stream1, 12345)", "FSOUND_Stream_SetTime(stream1, -600)",
                                  "FSOUND_Stream_Stop(stream1)", "FSOUND_Stream_Close(stream1)", "FSOUND_Close()"}));
}

TEST_F(MusicTest, failedOpenGivesNoStream) {
  sound.openResult = false;
  useMusic("missing.ogg");
  EXPECT_FALSE(startMusic());
  stopMusic();
  // Three calls in all, with the close last: stopping or closing a stream that never opened would
  // raise the count.
  EXPECT_EQ(sound.calls().back(), "FSOUND_Close()");
  EXPECT_EQ(sound.calls().size(), 3u);
}
