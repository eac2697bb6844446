// The command line, with the program run as a child process: a show given
// by path, the window options, --help, and what a wrong command line or a
// missing or broken show file gives.
#include "Program.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

using test::gl::Program;

namespace {

class RunFolder : public test::TempDir {
public:
  RunFolder() { test::gl::makeRunFolder(path()); }
};

// A show given by path plays instead of "brindel", in a window of the
// size asked for, and the program ends with it.
TEST(CommandLine, playsTheShowGivenByPathInTheWindowAskedFor) {
  RunFolder dir;
  dir.write("brindel.show", R"(<show title="Not this one"><effect name="e" type="Clear screen" duration="60"/></show>)");
  dir.write("shows/mine.show", R"(<show title="Mine">
 <effect name="e" type="Clear screen" duration="1.5"><property name="Color"><key moment="0" value="1 0 0"/></property></effect>
</show>)");
  Program program(BRINDEL_EXECUTABLE, dir.path(), {"--windowed", "--size", "320x200", "shows/mine.show"});
  unsigned long window = test::gl::waitForWindow("Mine");
  ASSERT_NE(window, 0u) << program.errorOutput();
  int width = 0, height = 0;
  EXPECT_TRUE(test::gl::windowSize(window, width, height));
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 200);
  ASSERT_TRUE(program.waitForExit(60));
  EXPECT_EQ(program.exitCode(), 0) << program.errorOutput();
}

// A newer autosave beside the show is noticed after whatever else start-up
// warns about (here, no sound device), so the status line, which shows the
// last warning, ends on it.
TEST(CommandLine, noticesANewerAutosaveAfterTheStartUpWarnings) {
  RunFolder dir;
  const char* show = R"(<show title="Mine"><effect name="e" type="Clear screen" duration="0.5"/></show>)";
  dir.write("mine.show", show);
  dir.write("mine.show.autosave", show);
  const std::filesystem::path autosave = std::filesystem::path(dir.path()) / "mine.show.autosave";
  std::filesystem::last_write_time(autosave, std::filesystem::last_write_time(autosave) + std::chrono::seconds(10));
  Program program(BRINDEL_EXECUTABLE, dir.path(), {"--windowed", "--size", "320x200", "mine.show"});
  ASSERT_TRUE(program.waitForExit(60));
  const std::string errors = program.errorOutput();
  const std::size_t notice = errors.find("Autosave mine.show.autosave is newer than the show");
  ASSERT_NE(notice, std::string::npos) << errors;
  EXPECT_EQ(errors.find("Running without sound", notice), std::string::npos) << errors;
  EXPECT_EQ(errors.find("Autosave", notice + 1), std::string::npos) << "noticed once: " << errors;
}

struct Case {
  const char* name;
  std::vector<std::string> arguments;
  int exitCode;
  // Expected in standard output (for --help) or standard error.
  const char* output;
  const char* errorOutput;
};

const Case kCases[] = {
    {"help", {"--help"}, 0, "Usage: brindel [OPTION]... [SHOW]", ""},
    {"unknownOption", {"--bogus"}, 2, "", "brindel: unknown option '--bogus'"},
    {"badSize", {"--size", "wide"}, 2, "", "brindel: invalid size 'wide'"},
    {"sizeWithoutValue", {"--windowed", "--size"}, 2, "", "option '--size' needs a size"},
    {"twoShows", {"a.show", "b.show"}, 2, "", "only one show file can be given"},
    {"missingFile", {"nothere.show"}, 1, "", "brindel: cannot read show file 'nothere.show': no such file\n"},
    {"emptyFile", {"empty.show"}, 1, "", "brindel: cannot read show file 'empty.show': the file is empty\n"},
    {"folder", {"shows"}, 1, "", "brindel: cannot read show file 'shows': it is a folder\n"},
    {"folderToRender", {"--render", "out.mp4", "shows/"}, 1, "",
     "brindel: cannot read show file 'shows/': it is a folder\n"},
    {"brokenFile", {"broken.show"}, 1, "", "Failed to parse XML"},
    {"packWithoutFile", {"--pack"}, 2, "", "brindel: option '--pack' needs a value"},
    {"packAndRender", {"--pack", "a.pack", "--render", "o.mp4"}, 2, "",
     "brindel: options '--pack' and '--render' go separately"},
    {"packAtARate", {"--pack", "a.pack", "--fps", "30"}, 2, "",
     "options '--fps', '--from', '--to', '--alpha', '--bits', '--crf' and '--preset' go with '--render'"},
    {"badSyncAddress", {"--sync=999.1.1.1:80"}, 2, "", "invalid sync address '999.1.1.1:80'"},
    {"rowsWithoutListening", {"--rows-per-beat", "4"}, 2, "",
     "options '--sync-address' and '--rows-per-beat' go with '--sync' on an editor"},
    {"badRows", {"--sync", "--rows-per-beat", "0"}, 2, "", "invalid rows per beat '0'"},
};

class CommandLineRefuses : public ::testing::TestWithParam<Case> {};

// None of these opens a window; each says what it did and ends at once.
TEST_P(CommandLineRefuses, withTheRightExitCodeAndMessage) {
  const Case& c = GetParam();
  RunFolder dir;
  dir.write("a.show", "<show/>");
  dir.write("b.show", "<show/>");
  dir.write("broken.show", "<show><effect type=\"Null effect\">");
  dir.write("empty.show", "");
  dir.write("shows/a.show", "<show/>");
  Program program(BRINDEL_EXECUTABLE, dir.path(), c.arguments);
  ASSERT_TRUE(program.waitForExit(60));
  EXPECT_EQ(program.exitCode(), c.exitCode) << program.errorOutput();
  EXPECT_NE(program.output().find(c.output), std::string::npos) << program.output();
  EXPECT_NE(program.errorOutput().find(c.errorOutput), std::string::npos) << program.errorOutput();
  if (c.exitCode == 2) {
    EXPECT_NE(program.errorOutput().find("Try 'brindel --help'"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(, CommandLineRefuses, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// An autosave is a show file: given on the command line, it plays.
TEST(CommandLine, playsAnAutosave) {
  RunFolder dir;
  dir.write("mine.show.autosave",
            R"(<show title="Recovered"><effect name="e" type="Clear screen" duration="0.5"/></show>)");
  Program program(BRINDEL_EXECUTABLE, dir.path(), {"--windowed", "--size", "320x200", "mine.show.autosave"});
  ASSERT_TRUE(program.waitForExit(60));
  EXPECT_EQ(program.exitCode(), 0) << program.errorOutput();
  EXPECT_EQ(program.errorOutput().find("No codec"), std::string::npos) << program.errorOutput();
}
