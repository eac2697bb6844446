// The parts of a split render: how a range is cut, what a part says of
// itself, and what the join refuses. The whole round trip through the
// program is tests/app/RenderPartsTest.cpp.
#include <tovel/video/RenderParts.h>

#include "Command.h"
#include "CurrentNames.h"
#include "TempDir.h"

#include <kesh/FileStream.h>
#include <kesh/Image.h>
#include <kesh/ImageCodecPNG.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using tovel::video::FrameRange;
using tovel::video::PartInfo;

namespace {

TEST(RenderParts, partsCoverTheRangeOnceInOrder) {
  struct Case { std::size_t frames; unsigned parts; };
  // More parts than frames leaves some parts empty; the last case would
  // overflow 64 bits as frames × parts.
  const Case cases[] = {{50, 4}, {1, 1}, {7, 7}, {3, 5}, {100000, 9999}, {std::size_t(1) << 62, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames in " + std::to_string(c.parts));
    std::size_t next = 0;
    std::size_t smallest = SIZE_MAX, largest = 0;
    for (unsigned k = 1; k <= c.parts; k++) {
      const FrameRange range = tovel::video::partFrames(c.frames, k, c.parts);
      ASSERT_EQ(range.first, next);
      ASSERT_LE(range.first, range.end);
      smallest = std::min(smallest, range.end - range.first);
      largest = std::max(largest, range.end - range.first);
      next = range.end;
    }
    EXPECT_EQ(next, c.frames);
    EXPECT_LE(largest - smallest, 1u);
  }
  EXPECT_EQ(tovel::video::partFrames(50, 2, 4).first, 12u);
  EXPECT_EQ(tovel::video::partFrames(50, 2, 4).end, 25u);
  EXPECT_EQ(tovel::video::partFrames(50, 5, 4).end, 0u);
}

TEST(RenderParts, soundOfFramesNeverDrifts) {
  // One hour at 60 fps and 44.1 kHz: frame k's sound starts where the
  // one before ends, and the whole is the hour exactly.
  EXPECT_EQ(tovel::video::soundFramesUntil(216000, 44100, 60), 3600 * 44100);
  EXPECT_EQ(tovel::video::soundFramesUntil(1, 44100, 60), 735);
  EXPECT_EQ(tovel::video::soundFramesUntil(1, 48000, 7), 6857);
  EXPECT_EQ(tovel::video::soundFramesUntil(7, 48000, 7), 48000);
}

TEST(RenderParts, aPartDescriptionReadsBackExactly) {
  test::TempDir dir;
  PartInfo info;
  info.part = 3;
  info.parts = 4;
  info.frameCount = 50;
  info.frames = FrameRange{25, 37};
  info.width = 320;
  info.height = 240;
  info.fps = 25;
  info.from = 0.1;  // no short binary fraction
  info.to = 12.0 / 7.0;
  std::string error;
  ASSERT_TRUE(tovel::video::writePartInfo(dir.path(), info, error)) << error;
  PartInfo back;
  ASSERT_TRUE(tovel::video::readPartInfo(dir.path(), back, error)) << error;
  EXPECT_EQ(back.part, 3u);
  EXPECT_EQ(back.parts, 4u);
  EXPECT_EQ(back.frameCount, 50u);
  EXPECT_EQ(back.frames.first, 25u);
  EXPECT_EQ(back.frames.end, 37u);
  EXPECT_EQ(back.width, 320u);
  EXPECT_EQ(back.height, 240u);
  EXPECT_EQ(back.fps, 25u);
  EXPECT_EQ(back.from, 0.1);
  EXPECT_EQ(back.to, 12.0 / 7.0);
  EXPECT_FALSE(back.music);
}

// Part folders made by hand: `parts` parts of `frames` 16x16 frames, each
// frame one grey level of its number.
class PartFolders : public test::TempDir {
public:
  void make(const std::string& name, unsigned part, unsigned parts, std::size_t frames, unsigned fps = 10) {
    const std::string folder = file(name);
    std::filesystem::create_directories(folder);
    PartInfo info;
    info.part = part;
    info.parts = parts;
    info.frameCount = frames;
    info.frames = tovel::video::partFrames(frames, part, parts);
    info.width = info.height = 16;
    info.fps = fps;
    info.to = double(frames) / fps;
    std::string error;
    ASSERT_TRUE(tovel::video::writePartInfo(folder, info, error)) << error;
    kesh::ImageCodecPNG png;
    for (std::size_t k = info.frames.first; k < info.frames.end; k++) {
      kesh::Image image(kesh::RGB888, 16, 16);
      std::fill(image.getPixels(), image.getPixels() + image.getPixelDataSize(), std::uint8_t(k * 20));
      char frameName[32];
      std::snprintf(frameName, sizeof(frameName), "/frame_%06zu.png", k);
      kesh::Ptr<kesh::FileStream> out(
          kesh::FileStream::open(kesh::Path(folder + frameName), kesh::Stream::Write | kesh::Stream::Truncate));
      ASSERT_TRUE(out && png.write(*out, image));
    }
  }

private:
  test::CurrentNames names;
};

std::string frameCount(const std::string& video) {
  return test::runCommand("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames "
                          "-of csv=p=0 " + test::shellQuote(video) + " 2>&1");
}

TEST(RenderParts, joinsPartsGivenInAnyOrder) {
  PartFolders dir;
  dir.make("a", 1, 3, 8);
  dir.make("b", 2, 3, 8);
  dir.make("c", 3, 3, 8);
  std::string error;
  ASSERT_TRUE(tovel::video::joinParts(dir.file("out.mkv"), {dir.file("c"), dir.file("a"), dir.file("b")}, error))
      << error;
  EXPECT_EQ(frameCount(dir.file("out.mkv")), "8\n");
  // Frame 5 (of part 2) in its place: grey 100 comes back within the
  // encoder's loss, no other frame is near it.
  const std::string grey = test::runCommand(
      "ffmpeg -v error -i " + test::shellQuote(dir.file("out.mkv")) +
      " -vf 'select=eq(n\\,5),format=gray' -frames:v 1 -f rawvideo - | od -An -tu1 -N1 -j136");
  EXPECT_NEAR(std::atoi(grey.c_str()), 100, 4) << grey;

  // The encoder's choices reach the joined stream's own record.
  tovel::video::JoinEncoding encoding;
  encoding.crf = 30;
  encoding.preset = "ultrafast";
  ASSERT_TRUE(tovel::video::joinParts(dir.file("q.mp4"), {dir.file("a"), dir.file("b"), dir.file("c")}, error, {},
                                      encoding))
      << error;
  const std::string bytes = test::readFile(dir.file("q.mp4"));
  EXPECT_NE(bytes.find("crf=30.0"), std::string::npos);
  EXPECT_NE(bytes.find("cabac=0"), std::string::npos);
}

struct BadJoin {
  const char* name;
  // Folders of parts K/N with a size of frames: "1/4" and so on; "-" is
  // a folder with no description; "!" one whose description is damaged;
  // "2/4@5" a part of a render at another rate.
  std::vector<std::string> parts;
  const char* output;
  const char* message;  // "@" stands for the test folder
  bool removeFrame = false;  // frame 3 of the second folder
};

const BadJoin kBadJoins[] = {
    {"missingPart", {"1/4", "2/4", "4/4"}, "out.mkv", "part 3 of 4 is missing"},
    {"sameTwice", {"1/2", "1/2"}, "out.mkv", "'@/p0' and '@/p1' are both part 1 of 2"},
    {"otherRender", {"1/2", "2/2@5"}, "out.mkv",
     "'@/p1' and '@/p0' are parts of different renders (their range, size, rate or number of parts differ)"},
    {"notAPart", {"1/2", "-"}, "out.mkv", "'@/p1' is not a part of a render: it has no part.txt"},
    {"damaged", {"!"}, "out.mkv", "'@/p0/part.txt' is damaged: it does not describe a part of a render"},
    {"missingFrame", {"1/2", "2/2"}, "out.mkv",
     "part 2 lacks '@/p1/frame_000003.png': render that part again; the earlier '@/out.mkv' is kept as it was",
     true},
    {"notAVideo", {"1/1"}, "out.avi", "cannot join into '@/out.avi': give a video name ending in .mp4 or .mkv"},
};

class RenderPartsRefuse : public ::testing::TestWithParam<BadJoin> {};

TEST_P(RenderPartsRefuse, withOneLineAndKeepsAnEarlierVideo) {
  const BadJoin& c = GetParam();
  PartFolders dir;
  std::vector<std::string> folders;
  for (std::size_t i = 0; i < c.parts.size(); i++) {
    const std::string name = "p" + std::to_string(i);
    const std::string& part = c.parts[i];
    if (part == "-" || part == "!") {
      dir.write(name + "/frame_000000.png", "");
      if (part == "!")
        dir.write(name + "/part.txt", "tovel render part\npart one of 2\n");
    } else {
      unsigned k = 0, n = 0, fps = 10;
      std::sscanf(part.c_str(), "%u/%u@%u", &k, &n, &fps);
      dir.make(name, k, n, 6, fps);
    }
    folders.push_back(dir.file(name));
  }
  if (c.removeFrame)
    std::filesystem::remove(dir.file("p1/frame_000003.png"));
  const std::string earlier = "an earlier video";
  dir.write(c.output, earlier);
  std::string error;
  EXPECT_FALSE(tovel::video::joinParts(dir.file(c.output), folders, error));
  std::string message = c.message;
  for (std::size_t at; (at = message.find('@')) != std::string::npos;)
    message.replace(at, 1, dir.path());
  EXPECT_EQ(error, message);
  EXPECT_EQ(test::readFile(dir.file(c.output)), earlier);
  // Nothing but what the test made: no temporary video is left.
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    entries += entry.path().filename().string()[0] != '.';
  EXPECT_EQ(entries, c.parts.size() + 1);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

INSTANTIATE_TEST_SUITE_P(, RenderPartsRefuse, ::testing::ValuesIn(kBadJoins),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
