// `brindel --render` on a machine with no X server: DISPLAY unset, or
// naming a display nobody serves. That its frames equal those of a render
// made with a display is RenderCommandGLTest's to show.
#include "Command.h"
#include "DisplayVariable.h"
#include "Program.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using test::gl::Program;

namespace {

// A display number no server on this machine listens on.
std::string unservedDisplay() {
  int number = 199;
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)))
    ++number;
  return ":" + std::to_string(number);
}

class ShowFolder : public test::TempDir {
public:
  ShowFolder() {
    test::gl::makeRunFolder(path());
    write("blue.show",
          "<show title=\"Blue\">\n <effect name=\"e\" type=\"Clear screen\" duration=\"2\"><property "
          "name=\"Color\"><key moment=\"0\" value=\"0 0.5 1\"/></property></effect>\n</show>\n");
  }
};

// The first pixel of a PNG file as "R G B".
std::string firstPixel(const std::string& png) {
  const std::string bytes = test::runCommand("ffmpeg -v error -i " + test::shellQuote(png) +
                                             " -f rawvideo -pix_fmt rgb24 - | od -An -tu1 -N3");
  int r = -1, g = -1, b = -1;
  std::sscanf(bytes.c_str(), "%d %d %d", &r, &g, &b);
  return std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b);
}

TEST(RenderWithoutDisplay, rendersTheShowWhenNoServerAnswers) {
  const std::string unserved = unservedDisplay();
  for (const char* display : {static_cast<const char*>(nullptr), unserved.c_str()}) {
    SCOPED_TRACE(display ? display : "(unset)");
    ShowFolder dir;
    test::DisplayVariable variable(display);
    Program program(BRINDEL_EXECUTABLE, dir.path(),
                    {"--render", "frames", "--size", "64x48", "--fps", "10", "--to", "0.5", "blue.show"});
    ASSERT_TRUE(program.waitForExit(60));
    const std::string errors = program.errorOutput();
    EXPECT_EQ(program.exitCode(), 0) << errors;
    EXPECT_NE(errors.find("Rendered 5 frames into 'frames'\n"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("display"), std::string::npos) << errors;
    EXPECT_TRUE(std::filesystem::exists(dir.file("frames/frame_000004.png")));
    EXPECT_EQ(firstPixel(dir.file("frames/frame_000004.png")), "0 128 255");
  }
}

// Packing plays the show hidden to learn what it reads: no display needed
// either, and the pack then renders the show's frames.
TEST(RenderWithoutDisplay, packsTheShow) {
  ShowFolder dir;
  test::DisplayVariable variable(nullptr);
  Program pack(BRINDEL_EXECUTABLE, dir.path(), {"--pack", "blue.pack", "blue.show"});
  ASSERT_TRUE(pack.waitForExit(60));
  EXPECT_EQ(pack.exitCode(), 0) << pack.errorOutput();
  EXPECT_NE(pack.errorOutput().find("into 'blue.pack'"), std::string::npos) << pack.errorOutput();
  Program render(BRINDEL_EXECUTABLE, dir.path(), {"--render", "frames", "--size", "64x48", "--fps", "10", "--to",
                                                  "0.2", "blue.pack"});
  ASSERT_TRUE(render.waitForExit(60));
  EXPECT_EQ(render.exitCode(), 0) << render.errorOutput();
  EXPECT_EQ(firstPixel(dir.file("frames/frame_000001.png")), "0 128 255");
}

// Playing shows on a screen: without one that is a failure, and the
// message says what is missing rather than naming an empty display.
TEST(RenderWithoutDisplay, playingStillNeedsADisplayAndSaysWhy) {
  const std::string unserved = unservedDisplay();
  struct Case { const char* display; std::string message; };
  const Case cases[] = {
      {nullptr, "Cannot open display: DISPLAY is not set\n"},
      {unserved.c_str(), "Cannot open display " + unserved + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display ? c.display : "(unset)");
    ShowFolder dir;
    test::DisplayVariable variable(c.display);
    Program program(BRINDEL_EXECUTABLE, dir.path(), {"--windowed", "blue.show"});
    ASSERT_TRUE(program.waitForExit(30));
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(program.errorOutput(), c.message);
  }
}

}  // namespace
