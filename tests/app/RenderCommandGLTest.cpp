// `brindel --render` run as a child process: a finished render with its
// progress line, Ctrl+C half way, a disk that fills up, and what a bad
// output or command line gives.
#include "Command.h"
#include "DisplayVariable.h"
#include "Program.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using test::gl::Program;

namespace {

// A temporary folder in which the program can run, holding `long.show`. The music's path is made
// absolute because the child works in this folder, while `data/` is relative to the folder the
// tests run from.
class RenderFolder : public test::TempDir {
public:
  // A show of `seconds` in one colour, with the production's music.
  explicit RenderFolder(double seconds = 2.0) {
    test::gl::makeRunFolder(path());
    write("long.show", "<show title=\"Long\" music=\"" + std::filesystem::absolute("data/brindel.ogg").string() +
                           "\">\n <effect name=\"e\" type=\"Clear screen\" duration=\"" +
                           std::to_string(seconds) +
                           "\"><property name=\"Color\"><key moment=\"0\" value=\"0 0.5 1\"/></property></effect>\n</show>\n");
  }
};

// What ffprobe says of a video: "codec_name=...", "nb_read_frames=...".
std::string probe(const std::string& file) {
  // The count comes from frames actually read, not from what the container's header claims.
  // Standard error is merged in, so that a complaint from ffprobe shows up in the message of a
  // failed expectation.
  return test::runCommand("ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames -of "
                          "default=nw=1 " + test::shellQuote(file) + " 2>&1");
}

// The names in a folder, sorted, but for the files Program keeps the
// child's output in.
std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name != ".stderr" && name != ".stdout")
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The frames the video stream holds; -1 when ffprobe cannot tell.
int videoFrames(const std::string& probed) {
  // The sound stream has a frame count of its own, so the search is tied to the codec's name with
  // the count on the very next line. This relies on the order in which ffprobe prints the two
  // entries.
  std::size_t at = probed.find("codec_name=h264\nnb_read_frames=");
  if (at == std::string::npos)
    return -1;
  return std::atoi(probed.c_str() + at + std::string("codec_name=h264\nnb_read_frames=").size());
}

}  // namespace

TEST(RenderCommand, rendersTheRangeWithAProgressLine) {
  // The show is far longer than the range asked for: from 10 s to 12 s at 25 frames per second is
  // 2 * 25 = 50 frames, which a render that ignored the range would miss.
  RenderFolder dir(60.0);
  Program program(BRINDEL_EXECUTABLE, dir.path(),
                  {"--render", "out.mp4", "--size", "160x120", "--fps", "25", "--from", "10", "--to", "12", "long.show"});
  ASSERT_TRUE(program.waitForExit(120));
  EXPECT_EQ(program.exitCode(), 0) << program.errorOutput();
  std::string err = program.errorOutput();
  // The carriage return lets each progress line overwrite the one before. The last frame must get
  // its own line, with no time left.
  EXPECT_NE(err.find("\rRendering frame 50 of 50, "), std::string::npos) << err;
  EXPECT_NE(err.find(" fps, 0:00 left"), std::string::npos) << err;
  EXPECT_NE(err.find("Rendered 50 frames into 'out.mp4'"), std::string::npos) << err;
  std::string probed = probe(dir.file("out.mp4"));
  EXPECT_EQ(videoFrames(probed), 50) << probed;
  EXPECT_NE(probed.find("codec_name=aac"), std::string::npos) << probed;
}

// Ctrl+C half way: the program says how far it came, ends with 130, and
// the file holds those frames, readable and with its sound.
TEST(RenderCommand, ctrlCHalfWayLeavesAPlayableFile) {
  RenderFolder dir(600.0);
  Program program(BRINDEL_EXECUTABLE, dir.path(),
                  {"--render", "cut.mp4", "--size", "160x120", "--fps", "25", "long.show"});
  // Wait for the progress line to pass 25 frames.
  int done = 0;
  while (done < 25 && !program.hasExited() && program.secondsRunning() < 120) {
    std::string err = program.errorOutput();
    std::size_t at = err.rfind("Rendering frame ");
    if (at != std::string::npos)
      done = std::atoi(err.c_str() + at + 16);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(done, 25) << program.errorOutput();
  program.sendSignal(SIGINT);
  ASSERT_TRUE(program.waitForExit(60));
  EXPECT_EQ(program.exitCode(), 130) << program.errorOutput();
  std::string err = program.errorOutput();
  int stopped = 0;
  std::size_t at = err.find("brindel: stopped after ");
  ASSERT_NE(at, std::string::npos) << err;
  stopped = std::atoi(err.c_str() + at + 23);
  EXPECT_GE(stopped, done);
  EXPECT_LT(stopped, 15000);
  EXPECT_NE(err.find(" of 15000 frames; 'cut.mp4' holds them"), std::string::npos) << err;

  std::string probed = probe(dir.file("cut.mp4"));
  EXPECT_EQ(videoFrames(probed), stopped) << probed;
  EXPECT_NE(probed.find("codec_name=aac"), std::string::npos) << probed;
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"cut.mp4", "data", "long.show"}));
}

// A disk that fills up half way, made real with a file size limit on the
// render (the writes then fail with EFBIG, as a full disk's with ENOSPC):
// the render ends with exit status 1 and the system's cause, a video that
// was there before is kept byte for byte, and no partial video (an MP4
// without its index plays nowhere) or temporary file is left.
struct FullDisk {
  const char* name;
  const char* output;
  bool earlier;  // a file of that name is there before
  const char* message;
};

const FullDisk kFullDisks[] = {
    {"videoOverAnEarlierOne", "out.mkv", true,
     "brindel: cannot write 'out.mkv': File too large; the earlier 'out.mkv' is kept as it was\n"},
    {"newVideo", "out.mp4", false, "brindel: cannot write 'out.mp4': File too large\n"},
    {"folderFrame", "frames", false, "brindel: cannot write 'frames/frame_000000.png': File too large\n"},
};

class RenderCommandFullDisk : public ::testing::TestWithParam<FullDisk> {};

TEST_P(RenderCommandFullDisk, failsWithTheCauseAndKeepsWhatWasThere) {
  const FullDisk& c = GetParam();
  RenderFolder dir;
  // Noise: every frame is some 200 kB whatever the encoding.
  dir.write("data/noise.frag",
            "void main() { float n = fract(sin(dot(gl_FragCoord.xy, vec2(12.9898, 78.233))) * 43758.5453);\n"
            "  gl_FragColor = vec4(n, fract(n * 7.1), fract(n * 13.7), 1.0); }\n");
  dir.write("noise.show", "<show title=\"Noise\"><effect name=\"n\" type=\"Shader\" duration=\"4\">"
                          "<property name=\"Program\"><key moment=\"0\" value=\"noise\"/></property></effect></show>\n");
  const std::string earlier = "an earlier render, which must survive";
  if (c.earlier)
    dir.write(c.output, earlier);
  std::vector<std::string> before = entries(dir.path());
  if (!c.earlier && !std::string(c.output).ends_with(".mp4"))
    before.push_back(c.output);  // the folder, made by the render
  std::sort(before.begin(), before.end());

  // Ignored in the shell, SIGXFSZ stays ignored in the render.
  Program program("/bin/sh", dir.path(),
                  {"-c", "trap '' XFSZ; exec prlimit --fsize=100000 \"$@\"", "sh", BRINDEL_EXECUTABLE, "--render",
                   c.output, "--size", "320x240", "--fps", "25", "noise.show"});
  ASSERT_TRUE(program.waitForExit(120));
  EXPECT_EQ(program.exitCode(), 1) << program.errorOutput();
  const std::string err = program.errorOutput();
  const std::string message = c.message;
  ASSERT_GE(err.size(), message.size()) << err;
  EXPECT_EQ(err.substr(err.size() - message.size()), message) << err;
  EXPECT_EQ(entries(dir.path()), before);
  if (c.earlier) {
    EXPECT_TRUE(test::readFile(dir.file(c.output)) == earlier) << "'" << c.output << "' was overwritten";
  }
}

INSTANTIATE_TEST_SUITE_P(, RenderCommandFullDisk, ::testing::ValuesIn(kFullDisks),
                         [](const auto& info) { return std::string(info.param.name); });

// One refused command line. `name` becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct Case {
  const char* name;
  std::vector<std::string> arguments;
  int exitCode;
  // The whole of standard error.
  const char* errorOutput;
};

const Case kCases[] = {
    {"videoInAMissingFolder", {"--render", "missing/out.mp4", "long.show"}, 1,
     "brindel: cannot write 'missing/out.mp4': No such file or directory\n"},
    {"folderThatIsAFile", {"--render", "long.show", "long.show"}, 1,
     "brindel: cannot render into 'long.show': it is a file, not a folder\n"},
    {"oddSize", {"--render", "odd.mkv", "--size", "161x121", "long.show"}, 1,
     "brindel: H.264 in yuv420p needs an even width and height; 161x121 is not\n"},
    {"fromAfterTheShow", {"--render", "late.mp4", "--from", "30", "long.show"}, 1,
     "brindel: nothing to render from 30 s: the show ends at 2 s\n"},
    {"rangeAfterTheShow", {"--render", "late.mp4", "--from", "30", "--to", "31", "long.show"}, 1,
     "brindel: nothing to render from 30 s: the show ends at 2 s\n"},
    {"zeroFps", {"--render", "x.mp4", "--fps", "0", "long.show"}, 2,
     "brindel: invalid frame rate '0': give frames a second from 1 to 1000, such as 25, 29.97 or 30000/1001\n"
     "Try 'brindel --help' for more information.\n"},
    {"badTime", {"--render", "x.mp4", "--from", "-1", "long.show"}, 2,
     "brindel: invalid time '-1': give seconds, such as 12.5\nTry 'brindel --help' for more information.\n"},
    {"toBeforeFrom", {"--render", "x.mp4", "--from", "3", "--to", "1", "long.show"}, 2,
     "brindel: '--to' must come after '--from'\nTry 'brindel --help' for more information.\n"},
    {"fpsWithoutRender", {"--fps", "30", "long.show"}, 2,
     "brindel: options '--fps', '--from', '--to', '--alpha', '--bits', '--crf' and '--preset' go with '--render'\n"
     "Try 'brindel --help' for more information.\n"},
    {"alphaInMp4", {"--render", "x.mp4", "--alpha", "long.show"}, 1,
     "brindel: a video with alpha needs a name ending in .mkv (FFV1) or .mov (ProRes 4444), not 'x.mp4'\n"},
    {"alphaWithQuality", {"--render", "x.mkv", "--alpha", "--crf", "20", "long.show"}, 2,
     "brindel: options '--bits', '--crf' and '--preset' set H.264; a video with '--alpha' is lossless FFV1 (.mkv) "
     "or ProRes 4444 (.mov)\nTry 'brindel --help' for more information.\n"},
    {"qualityForFrames", {"--render", "frames", "--preset", "fast", "long.show"}, 2,
     "brindel: options '--bits', '--crf' and '--preset' set a video's encoder; 'frames' is a folder of PNG "
     "frames\nTry 'brindel --help' for more information.\n"},
    {"crfTooHigh", {"--render", "x.mp4", "--crf", "52", "long.show"}, 2,
     "brindel: invalid quality '52': give a CRF from 0 (lossless) to 51 (worst)\n"
     "Try 'brindel --help' for more information.\n"},
    {"unknownPreset", {"--render", "x.mp4", "--preset=quick", "long.show"}, 2,
     "brindel: invalid preset 'quick': give one of ultrafast, superfast, veryfast, faster, fast, medium, slow, "
     "slower, veryslow, placebo\nTry 'brindel --help' for more information.\n"},
    {"twelveBits", {"--render", "x.mp4", "--bits", "12", "long.show"}, 2,
     "brindel: invalid bit depth '12': give 8 or 10\nTry 'brindel --help' for more information.\n"},
    {"renderWithoutOutput", {"--render"}, 2,
     "brindel: option '--render' needs a value\nTry 'brindel --help' for more information.\n"},
    {"partIntoAVideo", {"--render", "x.mkv", "--part", "1/2", "long.show"}, 2,
     "brindel: a part renders into a folder: give '--render' a folder, then join the parts with '--join'\n"
     "Try 'brindel --help' for more information.\n"},
    {"partPastTheLast", {"--render", "p", "--part", "5/4", "long.show"}, 2,
     "brindel: invalid part '5/4': give K/N, part K of N, such as 2/4\nTry 'brindel --help' for more information.\n"},
    {"partWithoutRender", {"--part", "1/2", "long.show"}, 2,
     "brindel: option '--part' goes with '--render'\nTry 'brindel --help' for more information.\n"},
    {"joinWithoutParts", {"--join", "out.mkv"}, 2,
     "brindel: option '--join' needs the parts' folders after the video\n"
     "Try 'brindel --help' for more information.\n"},
    {"joinWithARange", {"--join", "out.mkv", "--fps", "30", "p1"}, 2,
     "brindel: '--join' takes only the video, the encoder's options '--bits', '--crf' and '--preset', and the "
     "parts' folders\nTry 'brindel --help' for more information.\n"},
    {"joinOfNoPart", {"--join", "out.mkv", "data"}, 1,
     "brindel: 'data' is not a part of a render: it has no part.txt\n"},
};

class RenderCommandRefuses : public ::testing::TestWithParam<Case> {};

TEST_P(RenderCommandRefuses, withOneMessageAndTheRightExitCode) {
  const Case& c = GetParam();
  RenderFolder dir;
  Program program(BRINDEL_EXECUTABLE, dir.path(), c.arguments);
  ASSERT_TRUE(program.waitForExit(60));
  EXPECT_EQ(program.exitCode(), c.exitCode);
  // Compared whole, so a stray warning or a progress line before the refusal fails the test too.
  EXPECT_EQ(program.errorOutput(), c.errorOutput);
}

INSTANTIATE_TEST_SUITE_P(, RenderCommandRefuses, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The offscreen path draws what the display's does: a stretch of the
// production (terrain, shaders, text, post effects) rendered both ways
// gives the same PNG files byte for byte.
TEST(RenderCommand, withoutADisplayDrawsTheSameFrames) {
  RenderFolder dir;
  const std::string show = std::filesystem::absolute("data/brindel.show").string();
  for (const char* output : {"shown", "unshown"}) {
    std::optional<test::DisplayVariable> none;
    if (std::string(output) == "unshown")
      none.emplace(nullptr);
    Program program(BRINDEL_EXECUTABLE, dir.path(),
                    {"--render", output, "--size", "160x120", "--fps", "5", "--from", "8", "--to", "12", show});
    ASSERT_TRUE(program.waitForExit(120));
    ASSERT_EQ(program.exitCode(), 0) << program.errorOutput();
  }
  const std::vector<std::string> frames = entries(dir.file("shown"));
  ASSERT_EQ(frames.size(), 21u);  // and music.wav
  EXPECT_EQ(entries(dir.file("unshown")), frames);
  for (const std::string& name : frames)
    EXPECT_TRUE(test::readFile(dir.file("shown/" + name)) == test::readFile(dir.file("unshown/" + name))) << name;
}
