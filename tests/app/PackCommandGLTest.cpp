// `brindel --pack` on the production, and its pack played and rendered
// alone in an empty folder: the same frames and music as the loose files,
// nothing written beside it, and a damaged pack refused with a message.
#include "Command.h"
#include "Program.h"
#include "TempDir.h"
#include "XInput.h"

#include <kesh/Pack.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

using test::gl::Program;

namespace {

// Names directly inside the folder, without descending, so a rendered "frames" folder counts as
// one name. The iterator's order is unspecified; sorting lets two listings be compared with ==.
// The two skipped names would otherwise upset the exact comparisons.
std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != ".stderr" && name != ".stdout")
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The production packed once for the whole suite, from the source folder
// (the tests' working folder), as a user would.
class PackedProduction : public ::testing::Test {
protected:
  // Googletest runs this once, before the first test. It stores the outcome instead of asserting,
  // so each test starts by checking `exitStatus` and shows `output` if packing failed.
  static void SetUpTestSuite() {
    folder = new test::TempDir();
    // Stays -1, a failure, unless the command reports a status.
    int status = -1;
    output = test::runCommand(test::shellQuote(BRINDEL_EXECUTABLE) + " --pack " +
                                  test::shellQuote(folder->file("brindel.pack")) + " data/brindel.show 2>&1",
                              &status);
    exitStatus = status;
  }
  static void TearDownTestSuite() {
    delete folder;
    // With --gtest_repeat the suite is set up again, so no stale pointer is left between rounds.
    folder = nullptr;
  }
  // An empty folder holding a copy of the pack and nothing else.
  std::string emptyFolderWithPack(const test::TempDir& dir, const std::string& name = "brindel.pack") {
    // copy_file throws if the target exists, so `dir` must not hold a file of that name yet.
    std::filesystem::copy_file(folder->file("brindel.pack"), dir.file(name));
    return dir.file(name);
  }

  // Static because googletest makes a new fixture object for each test, while the pack is shared
  // by them.
  static test::TempDir* folder;
  static std::string output;
  static int exitStatus;
};
test::TempDir* PackedProduction::folder = nullptr;
std::string PackedProduction::output;
int PackedProduction::exitStatus = -1;

}  // namespace

// Renders the show twice with the same size and rate, once from the loose files and once from the
// copied pack, then compares the two folders by names and by content.
TEST_F(PackedProduction, rendersFromThePackAloneFrameForFrameAsTheLooseFiles) {
  ASSERT_EQ(exitStatus, 0) << output;
  EXPECT_NE(output.find(" files ("), std::string::npos) << output;
  EXPECT_NE(output.find("into '" + folder->file("brindel.pack") + "'"), std::string::npos) << output;

  test::TempDir loose;
  int status = -1;
  // Runs in the tests' own working folder, where data/ is found; just the frames go to the
  // temporary folder.
  const std::string looseLog = test::runCommand(
      test::shellQuote(BRINDEL_EXECUTABLE) + " --render " + test::shellQuote(loose.file("frames")) +
          " --size 96x72 --fps 5 data/brindel.show 2>&1",
      &status);
  ASSERT_EQ(status, 0) << looseLog;

  test::TempDir alone;
  emptyFolderWithPack(alone);
  Program program(BRINDEL_EXECUTABLE, alone.path(), {"--render", "frames", "--size", "96x72", "--fps", "5", "brindel.pack"});
  ASSERT_TRUE(program.waitForExit(120));
  ASSERT_EQ(program.exitCode(), 0) << program.errorOutput();
  // A resource that fails to load need not change the exit code, so the messages are searched too.
  EXPECT_EQ(program.errorOutput().find("Cannot"), std::string::npos) << program.errorOutput();
  EXPECT_EQ(program.errorOutput().find("Failed"), std::string::npos) << program.errorOutput();
  // Reading the pack wrote nothing beside it.
  EXPECT_EQ(entries(alone.path()), (std::vector<std::string>{"brindel.pack", "frames"}));

  const std::vector<std::string> frames = entries(loose.file("frames"));
  // Keeps two nearly empty folders from passing as equal. About 60 s of show at 5 frames a second
  // gives some 300 frames.
  ASSERT_GT(frames.size(), 50u);
  // Equal name lists first, so the loop below finds each name on both sides.
  ASSERT_EQ(entries(alone.file("frames")), frames);
  // md5sum reads standard input here, so its output does not carry the file's path, which differs
  // between the folders.
  for (const std::string& name : frames)
    EXPECT_EQ(test::runCommand("md5sum < " + test::shellQuote(alone.file("frames/" + name))),
              test::runCommand("md5sum < " + test::shellQuote(loose.file("frames/" + name))))
        << name;
}

TEST_F(PackedProduction, thePlayerPlaysThePackAlone) {
  ASSERT_EQ(exitStatus, 0) << output;
  test::TempDir alone;
  emptyFolderWithPack(alone);
  Program program(BRINDEL_PLAYER_EXECUTABLE, alone.path(), {"--windowed", "--size", "160x120", "brindel.pack"});
  const unsigned long window = test::gl::waitForWindow("brindel");
  ASSERT_NE(window, 0u) << program.errorOutput();
  // Whatever it shows at first, within a few seconds the title glows.
  bool lit = false;
  // Up to 200 rounds with 50 ms pauses, so at least 10 s before giving up. The geometry is read
  // anew in each round, in case the window has moved.
  for (int i = 0; i < 200 && !lit; i++) {
    int x = 0, y = 0, width = 0, height = 0;
    test::gl::windowGeometry(window, x, y, width, height);
    // Every fourth pixel both ways is enough: a 160x120 window takes 40 x 30 = 1200 samples, and
    // the first bright one ends all the loops.
    for (int row = 0; row < height && !lit; row += 4)
      for (int column = 0; column < width && !lit; column += 4) {
        const test::gl::Pixel pixel = test::gl::screenPixel(x + column, y + row);
        // The sum has to exceed 300: 100, 100 and 101 pass, three times 100 does not.
        lit = pixel.r + pixel.g + pixel.b > 300;
      }
    if (!lit)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(lit) << program.errorOutput();
  program.sendSignal(SIGTERM);
  ASSERT_TRUE(program.waitForExit(30));
  EXPECT_EQ(program.errorOutput().find("Cannot"), std::string::npos) << program.errorOutput();
  EXPECT_EQ(entries(alone.path()), std::vector<std::string>{"brindel.pack"});
}

TEST_F(PackedProduction, aDamagedPackIsRefusedWithAMessage) {
  ASSERT_EQ(exitStatus, 0) << output;
  const std::string whole = test::readFile(folder->file("brindel.pack"));
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  std::string flipped = whole;
  std::string error;
  kesh::Ptr<kesh::Pack> pack = kesh::Pack::fromBytes(whole, error);
  ASSERT_TRUE(pack) << error;
  // Half way through the show's own data.
  const kesh::PackEntry& show = pack->getEntries().front();
  // Flipping one bit changes the byte for certain and keeps the pack's size. With offset 100 and
  // storedSize 40 it would be byte 120, well inside the entry, so the pack's layout stays intact.
  flipped[show.offset + show.storedSize / 2] ^= 0x20;
  // The first two expect the pack itself to be refused; the last expects the failure when the show
  // inside is opened.
  const Case cases[] = {
      {"truncated", whole.substr(0, whole.size() / 2), "brindel: cannot read pack 'x.pack': the file is truncated\n"},
      {"notAPack", "<show/>", "brindel: cannot read pack 'x.pack': not a pack file\n"},
      {"damagedShow", flipped, "Failed to open file data/brindel.show: its data is damaged"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    dir.write("x.pack", c.bytes);
    Program program(BRINDEL_PLAYER_EXECUTABLE, dir.path(), {"--windowed", "x.pack"});
    ASSERT_TRUE(program.waitForExit(60)) << c.name;
    EXPECT_EQ(program.exitCode(), 1) << c.name;
    EXPECT_NE(program.errorOutput().find(c.error), std::string::npos) << c.name << ": " << program.errorOutput();
  }
}

TEST_F(PackedProduction, packingAPackIsRefused) {
  test::TempDir dir;
  // These bytes are no pack, so the refusal expected below has to rest on the file's name, not its
  // content.
  dir.write("x.pack", "anything");
  Program program(BRINDEL_EXECUTABLE, dir.path(), {"--pack", "y.pack", "x.pack"});
  ASSERT_TRUE(program.waitForExit(30));
  EXPECT_EQ(program.exitCode(), 1);
  EXPECT_EQ(program.errorOutput(), "brindel: 'x.pack' is a pack already\n");
}
