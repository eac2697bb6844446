// The whole program ended from outside while it holds unsaved edits: a
// termination signal (SIGTERM, SIGINT, SIGHUP) or a lost display
// connection writes them to the autosave before it ends, and an autosave
// that cannot be written says why on standard error.
#include "Program.h"
#include "TempDir.h"
#include "XInput.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <thread>

using test::gl::Program;

namespace {

class RunFolder : public test::TempDir {
public:
  RunFolder() { test::gl::makeRunFolder(path()); }
};

// Long enough that it never ends by itself; big enough (a few kB) that a
// small file-size limit stops its autosave. The cases run side by side on
// one display: each finds its own program's window by its own title.
std::string longShow(const std::string& title) {
  std::string show = "<show title=\"" + title + "\">";
  for (int i = 0; i < 60; i++)
    show += "\n <effect name=\"e" + std::to_string(i) + R"(" type="Clear screen" duration="600"/>)";
  return show + "\n</show>";
}

// Polls the window's title until it is `title`; false after 30 s.
bool waitForTitle(unsigned long window, const std::string& title) {
  for (int i = 0; i < 600; i++) {
    const char* now = test::gl::windowTitle(window);
    if (now && title == now)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void typeKey(unsigned long keySym) {
  test::gl::fakeKey(keySym, true);
  test::gl::fakeKey(keySym, false);
}

struct Stop {
  const char* name;
  int signal;  // 0: the display connection is lost instead
  int exitCode;
  bool fullDisk;  // the autosave cannot be written
};
const Stop kStops[] = {
    {"terminate", SIGTERM, 128 + SIGTERM, false},
    {"interrupt", SIGINT, 128 + SIGINT, false},
    {"hangUp", SIGHUP, 128 + SIGHUP, false},
    {"lostDisplay", 0, 1, false},
    {"terminateOnAFullDisk", SIGTERM, 128 + SIGTERM, true},
};
class BrindelStop : public ::testing::TestWithParam<Stop> {};

TEST_P(BrindelStop, writesTheUnsavedEditsToTheAutosave) {
  const Stop& c = GetParam();
  RunFolder dir;
  const std::string title = std::string("Long ") + c.name;
  const std::string show = longShow(title);
  dir.write("mine.show", show);
  // The child inherits a file-size limit, and the signal that would end it
  // at the limit ignored: its writes past the limit fail with EFBIG, as
  // on a full disk. Standard error stays far below the limit.
  rlimit old = {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  void (*oldHandler)(int) = std::signal(SIGXFSZ, c.fullDisk ? SIG_IGN : SIG_DFL);
  if (c.fullDisk) {
    const rlimit limit = {rlim_t(show.size() / 2), old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  Program program(BRINDEL_EXECUTABLE, dir.path(), {"--windowed", "--size", "640x480", "mine.show"});
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  const unsigned long window = test::gl::waitForWindow(title);
  ASSERT_NE(window, 0u) << program.errorOutput();
  test::gl::giveFocus(window);
  typeKey(XK_Tab);
  ASSERT_TRUE(waitForTitle(window, title + " - Tovel Editor")) << program.errorOutput();
  typeKey(XK_m);  // a marker at the playhead: an unsaved edit
  ASSERT_TRUE(waitForTitle(window, title + "* - Tovel Editor")) << program.errorOutput();

  if (c.signal)
    program.sendSignal(c.signal);
  else
    test::gl::killClient(window);
  ASSERT_TRUE(program.waitForExit(30));
  EXPECT_EQ(program.exitCode(), c.exitCode);
  const std::string errors = program.errorOutput();
  EXPECT_EQ(test::readFile(dir.file("mine.show")), show) << "the show file is never touched";
  if (c.fullDisk) {
    EXPECT_NE(errors.find(std::strerror(EFBIG)), std::string::npos) << errors;
    EXPECT_FALSE(std::filesystem::exists(dir.file("mine.show.autosave")));
  } else {
    EXPECT_NE(errors.find("Unsaved edits written to mine.show.autosave"), std::string::npos) << errors;
    EXPECT_NE(test::readFile(dir.file("mine.show.autosave")).find("Marker 1"), std::string::npos);
  }
  if (!c.signal) {
    EXPECT_NE(errors.find("Lost the connection to display"), std::string::npos) << errors;
  }
}
INSTANTIATE_TEST_SUITE_P(, BrindelStop, ::testing::ValuesIn(kStops),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
