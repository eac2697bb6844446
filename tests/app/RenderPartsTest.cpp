// A range of the production rendered whole, and in four parts joined:
// the same video, frame for frame, with the same continuous sound. Runs
// without a display, as render machines do.
#include "Command.h"
#include "DisplayVariable.h"
#include "Program.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using test::gl::Program;

namespace {

// Runs brindel in `folder` and returns its standard error; a failed run
// fails the test.
std::string brindel(const std::string& folder, const std::vector<std::string>& arguments) {
  Program program(BRINDEL_EXECUTABLE, folder, arguments);
  EXPECT_TRUE(program.waitForExit(240));
  EXPECT_EQ(program.exitCode(), 0) << program.errorOutput();
  return program.errorOutput();
}

// One hash per decoded video frame, in order.
std::vector<std::string> frameHashes(const std::string& video) {
  std::istringstream lines(test::runCommand("ffmpeg -v error -i " + test::shellQuote(video) +
                                            " -map 0:v -f framemd5 - 2>&1"));
  std::vector<std::string> hashes;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] != '#')
      hashes.push_back(line.substr(line.rfind(',') + 1));
  }
  return hashes;
}

// The decoded sound, 16-bit stereo at 48 kHz.
std::string decodedSound(const std::string& video) {
  return test::runCommand("ffmpeg -v error -i " + test::shellQuote(video) + " -map 0:a -f s16le -ac 2 -ar 48000 -");
}

double soundDuration(const std::string& video) {
  return std::atof(test::runCommand("ffprobe -v error -select_streams a -show_entries stream=duration -of csv=p=0 " +
                                    test::shellQuote(video))
                       .c_str());
}

TEST(RenderPartsCommand, fourPartsJoinIntoTheSingleRender) {
  test::TempDir dir;
  test::gl::makeRunFolder(dir.path());
  test::DisplayVariable noDisplay(nullptr);
  const std::string show = std::filesystem::absolute("data/brindel.show").string();
  // 50 frames: parts of 12, 13, 12 and 13, none on a second's boundary.
  const std::vector<std::string> range = {"--size", "160x120", "--fps", "25", "--from", "10", "--to", "12", show};
  auto with = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), range.begin(), range.end());
    return arguments;
  };
  brindel(dir.path(), with({"--render", "single.mkv"}));
  for (int k = 1; k <= 4; k++) {
    const std::string part = std::to_string(k) + "/4";
    const std::string said = brindel(dir.path(), with({"--render", "p" + std::to_string(k), "--part", part}));
    if (k == 2) {
      EXPECT_NE(said.find("Rendered 13 frames, part 2 of 4 (frames 12 to 24 of the range), into 'p2'\n"),
                std::string::npos) << said;
    }
  }
  EXPECT_TRUE(std::filesystem::exists(dir.file("p1/music.wav")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("p2/music.wav")));
  const std::string said = brindel(dir.path(), {"--join", "joined.mkv", "p1", "p2", "p3", "p4"});
  EXPECT_NE(said.find("Joined 4 parts, 50 frames, into 'joined.mkv'\n"), std::string::npos) << said;

  const std::vector<std::string> single = frameHashes(dir.file("single.mkv"));
  const std::vector<std::string> joined = frameHashes(dir.file("joined.mkv"));
  ASSERT_EQ(single.size(), 50u);
  ASSERT_EQ(joined.size(), single.size());
  for (std::size_t k = 0; k < single.size(); k++)
    EXPECT_EQ(joined[k], single[k]) << "frame " << k;

  // AAC's priming and padding: within one frame of 1024 samples at most.
  EXPECT_LE(std::fabs(soundDuration(dir.file("joined.mkv")) - soundDuration(dir.file("single.mkv"))),
            1024.0 / 48000.0);
  // No gap or repeat at the joins: sample for sample the single render's
  // sound, which holds two seconds of the music.
  const std::string sound = decodedSound(dir.file("single.mkv"));
  ASSERT_GE(sound.size(), std::size_t(2 * 48000 * 4));
  EXPECT_TRUE(decodedSound(dir.file("joined.mkv")) == sound);
}

}  // namespace
