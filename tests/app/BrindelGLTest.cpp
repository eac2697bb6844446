// The whole program, started as a user starts it, against the test display.
#include "Program.h"
#include "TempDir.h"
#include "XInput.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

using test::gl::Program;

namespace {

const char* kTwoColours = R"(<show title="Colours">
 <effect name="red" type="Clear screen" start="0" duration="2">
  <property name="Color"><key moment="0" value="1 0 0"/></property>
 </effect>
 <effect name="fade" type="Clear screen" start="2" duration="2.5">
  <property name="Color"><key moment="0" value="0 1 0"/><key moment="2.5" value="0 0 1"/></property>
 </effect>
</show>)";

const char* kLong = R"(<show title="Long"><effect name="e" type="Clear screen" duration="60"/></show>)";

class RunFolder : public test::TempDir {
public:
  RunFolder() { test::gl::makeRunFolder(path()); }
};

void sleepSeconds(double s) {
  std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

}  // namespace

TEST(Brindel, playsTheShowToItsEndAndShowsItsColours) {
  RunFolder dir;
  dir.write("brindel.show", kTwoColours);
  Program program(BRINDEL_EXECUTABLE, dir.path());
  ASSERT_NE(test::gl::waitForWindow("Colours"), 0u) << program.errorOutput();

  // The window covers the screen; its centre shows the active effect:
  // red first, then a fade from green to blue.
  auto seen = [](auto test) {
    for (int i = 0; i < 300; i++) {
      test::gl::Pixel p = test::gl::screenPixel(512, 384);
      if (test(p))
        return true;
      sleepSeconds(0.05);
    }
    return false;
  };
  EXPECT_TRUE(seen([](test::gl::Pixel p) { return p.r > 200 && p.g < 30 && p.b < 30; })) << "red";
  ASSERT_TRUE(seen([](test::gl::Pixel p) { return p.r < 30 && p.g > 150; })) << "green";
  test::gl::Pixel fading = test::gl::screenPixel(512, 384);
  test::gl::Pixel later{};
  ASSERT_TRUE(seen([&](test::gl::Pixel p) {
    later = p;
    return p.b > fading.b + 50;
  })) << "blue fades in";
  EXPECT_LT(later.r, 30);
  EXPECT_GT(fading.g, later.g) << "green fades out";
  EXPECT_GT(later.g + later.b, 200) << "an interpolated colour, not black";

  ASSERT_TRUE(program.waitForExit(30));
  EXPECT_EQ(program.exitCode(), 0) << program.errorOutput();
  // It ended with the show, not before: the show clock starts after the
  // program does, so the program ran for at least the show's 4.5 s.
  EXPECT_GT(program.secondsRunning(), 4.5);
}

TEST(Brindel, escapeEndsAtOnce) {
  RunFolder dir;
  dir.write("brindel.show", kLong);
  Program program(BRINDEL_EXECUTABLE, dir.path());
  ASSERT_NE(test::gl::waitForWindow("Long"), 0u) << program.errorOutput();
  test::gl::fakeKey(XK_Escape, true);
  test::gl::fakeKey(XK_Escape, false);
  ASSERT_TRUE(program.waitForExit(20));
  EXPECT_EQ(program.exitCode(), 0) << program.errorOutput();
}

TEST(Brindel, closeRequestEndsInOrder) {
  RunFolder dir;
  dir.write("brindel.show", kLong);
  Program program(BRINDEL_EXECUTABLE, dir.path());
  unsigned long window = test::gl::waitForWindow("Long");
  ASSERT_NE(window, 0u) << program.errorOutput();
  test::gl::sendCloseRequest(window);
  ASSERT_TRUE(program.waitForExit(20));
  EXPECT_EQ(program.exitCode(), 0) << program.errorOutput();
}

TEST(Brindel, findsTheShowInData) {
  RunFolder dir;
  dir.write("data/brindel.show", R"(<show title="In data"/>)");
  Program program(BRINDEL_EXECUTABLE, dir.path());
  ASSERT_TRUE(program.waitForExit(30));
  EXPECT_EQ(program.exitCode(), 0) << program.errorOutput();
}

// Start-up fails after the window opened: exit code 1, and standard error
// says what went wrong and nothing else (no warnings about renderers left
// for the context's destruction to clean up).
struct FailedStart {
  const char* name;
  const char* show;     // written as brindel.show; null for none
  const char* message;  // what standard error must hold; null for nothing
};
const FailedStart kFailedStarts[] = {
    {"noShow", nullptr, "Cannot load show brindel\n"},
    {"unknownEffectType", R"(<show title="Bad"><effect type="Foo" name="a"/></show>)",
     "Effect type Foo does not exist (./brindel.show:1)\n"},
};
class BrindelFailedStart : public ::testing::TestWithParam<FailedStart> {};

TEST_P(BrindelFailedStart, exitsWithOneSayingOnlyWhatWentWrong) {
  RunFolder dir;
  if (GetParam().show)
    dir.write("brindel.show", GetParam().show);
  Program program(BRINDEL_EXECUTABLE, dir.path());
  ASSERT_TRUE(program.waitForExit(30));
  EXPECT_EQ(program.exitCode(), 1);
  const std::string errors = program.errorOutput();
  if (GetParam().message) {
    EXPECT_EQ(errors.rfind(GetParam().message, 0), 0u) << errors;
  }
  EXPECT_EQ(errors.find("Renderer not explicitly destroyed"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("Running without sound"), std::string::npos) << errors;
}
INSTANTIATE_TEST_SUITE_P(, BrindelFailedStart, ::testing::ValuesIn(kFailedStarts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Brindel, withoutADisplayExitsWithOneNamingIt) {
  // A display number no server on this machine listens on.
  int number = 199;
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)))
    ++number;
  const std::string missing = ":" + std::to_string(number);
  RunFolder dir;
  dir.write("brindel.show", kLong);
  std::string ours = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  setenv("DISPLAY", missing.c_str(), 1);
  Program program(BRINDEL_EXECUTABLE, dir.path());  // the child has its environment now
  setenv("DISPLAY", ours.c_str(), 1);
  ASSERT_TRUE(program.waitForExit(30));
  EXPECT_EQ(program.exitCode(), 1);
  EXPECT_EQ(program.errorOutput(), "Cannot open display " + missing + "\n");
}
