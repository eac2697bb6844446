// The release player, build/brindel-player, as a user runs it: it holds
// neither the editor nor the widget toolkit, plays a show to its end,
// quits on Escape and says that Tab opens nothing; and both programs start
// without FFmpeg and aubio, which only a render loads.
#include "Command.h"
#include "Program.h"
#include "TempDir.h"
#include "XInput.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

using test::gl::Program;

namespace {

std::string showOf(const std::string& title, double seconds) {
  return "<show title=\"" + title + "\">\n <effect name=\"e\" type=\"Clear screen\" duration=\"" +
         std::to_string(seconds) +
         "\"><property name=\"Color\"><key moment=\"0\" value=\"0 0.5 1\"/></property></effect>\n</show>\n";
}

// Polls the child's standard error for `text`; false after 30 s.
bool waitForError(const Program& program, const std::string& text) {
  for (int i = 0; i < 600; i++) {
    if (program.errorOutput().find(text) != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void typeKey(unsigned long keySym) {
  test::gl::fakeKey(keySym, true);
  test::gl::fakeKey(keySym, false);
}

// The shared objects a program names for the loader to load with it.
std::string neededLibraries(const std::string& program) {
  return test::runCommand("readelf -d " + test::shellQuote(program) + " | grep NEEDED");
}

}  // namespace

// The editor's and the widget toolkit's own code: functions, type
// information and tables of virtual functions in their namespaces. (A
// debug build may keep the session's empty pointer to a widget renderer
// as a function of kesh::Ptr, which is no widget code.)
TEST(Player, holdsNoEditorOrWidgetSymbols) {
  const std::string pattern =
      " | cut -c20- | grep -cE '^((vtable|typeinfo|typeinfo name|VTT) for )?tovel::(UI|editor)::'";
  // The editor's program has them: the check sees them where they are.
  EXPECT_GT(std::stoi(test::runCommand("nm -C --defined-only " + test::shellQuote(BRINDEL_EXECUTABLE) + pattern)), 100);
  EXPECT_EQ(std::stoi(test::runCommand("nm -C --defined-only " + test::shellQuote(BRINDEL_PLAYER_EXECUTABLE) + pattern)), 0);
}

TEST(Player, playsAShowToItsEndWithoutTheDataFolder) {
  test::TempDir dir;
  dir.write("short.show", showOf("Short", 0.3));
  Program program(BRINDEL_PLAYER_EXECUTABLE, dir.path(), {"--windowed", "--size", "320x240", "short.show"});
  ASSERT_TRUE(program.waitForExit(60));
  EXPECT_EQ(program.exitCode(), 0) << program.errorOutput();
}

TEST(Player, escapeQuitsAndTabSaysThereIsNoEditor) {
  test::TempDir dir;
  dir.write("long.show", showOf("Player keys", 600.0));
  Program program(BRINDEL_PLAYER_EXECUTABLE, dir.path(), {"--windowed", "--size", "320x240", "long.show"});
  const unsigned long window = test::gl::waitForWindow("Player keys");
  ASSERT_NE(window, 0u) << program.errorOutput();
  test::gl::giveFocus(window);
  typeKey(XK_Tab);
  EXPECT_TRUE(waitForError(program, "This player has no editor: Tab does nothing")) << program.errorOutput();
  typeKey(XK_Escape);
  ASSERT_TRUE(program.waitForExit(30));
  EXPECT_EQ(program.exitCode(), 0) << program.errorOutput();
}

TEST(Player, refusesToRenderOrPack) {
  test::TempDir dir;
  for (const char* option : {"--render", "--pack"}) {
    Program program(BRINDEL_PLAYER_EXECUTABLE, dir.path(), {option, "out", "x.show"});
    ASSERT_TRUE(program.waitForExit(30));
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_EQ(program.errorOutput(),
              std::string("brindel: this player only plays; '") + option + "' belongs to the editor's build\n");
  }
}

TEST(MediaModule, neitherProgramLoadsFFmpegOrAubioAtStartUp) {
  for (const char* program : {BRINDEL_EXECUTABLE, BRINDEL_PLAYER_EXECUTABLE}) {
    const std::string needed = neededLibraries(program);
    EXPECT_NE(needed.find("libGL"), std::string::npos) << needed;
    for (const char* library : {"libavformat", "libavcodec", "libavutil", "libswresample", "libswscale", "libaubio"})
      EXPECT_EQ(needed.find(library), std::string::npos) << program << " needs " << library;
  }
}

// The programs copied alone into a folder, without brindel-media.so: a
// show plays, and a render says what is missing.
TEST(MediaModule, aMissingModuleStopsOnlyARenderWithAClearError) {
  test::TempDir dir;
  const std::string player = dir.file("brindel-player");
  const std::string editor = dir.file("brindel");
  std::filesystem::copy_file(BRINDEL_PLAYER_EXECUTABLE, player);
  std::filesystem::copy_file(BRINDEL_EXECUTABLE, editor);
  dir.write("short.show", showOf("Short", 0.2));

  Program play(player, dir.path(), {"--windowed", "--size", "160x120", "short.show"});
  ASSERT_TRUE(play.waitForExit(60));
  EXPECT_EQ(play.exitCode(), 0) << play.errorOutput();

  Program render(editor, dir.path(), {"--render", "out.mp4", "--size", "160x120", "short.show"});
  ASSERT_TRUE(render.waitForExit(60));
  EXPECT_EQ(render.exitCode(), 1);
  EXPECT_NE(render.errorOutput().find("brindel: cannot load the media module " + dir.file("brindel-media.so") +
                                      ": cannot open shared object file: No such file or directory\n"),
            std::string::npos)
      << render.errorOutput();
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.mp4")));
}
