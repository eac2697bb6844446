#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A render split over machines: each part renders a run of the range's
// frames into a folder of its own (frames only, named by their place in
// the whole range), part 1 adds the music of the whole range, and the join
// encodes the frames and that music once, in the order and the chunks a
// single render does: the joined video is the file the single render
// writes.

namespace tovel::video {

// Frames [first, end) of the range's `frameCount`.
struct FrameRange {
  std::size_t first = 0;
  std::size_t end = 0;
};

// Part `part` (1 to `parts`) of `frameCount` frames: part k starts at
// floor((k - 1) * frameCount / parts), in integers, so that the parts
// cover the range once with no gap, and their sizes differ by one at most.
FrameRange partFrames(std::size_t frameCount, unsigned part, unsigned parts);

// The sound frames at `sampleRate` that the first `frames` pictures at
// `fps` / `fpsDenominator` frames a second span, counted from the range's start: frame k's sound is
// [soundFramesUntil(k), soundFramesUntil(k + 1)), so that rounding never
// drifts however long the range.
std::int64_t soundFramesUntil(std::size_t frames, int sampleRate, unsigned fps, unsigned fpsDenominator = 1);

// What a part folder says of itself, in its file "part.txt".
struct PartInfo {
  unsigned part = 0;  // 1 to parts
  unsigned parts = 0;
  std::size_t frameCount = 0;  // of the whole range
  FrameRange frames;
  unsigned width = 0;
  unsigned height = 0;
  unsigned fps = 0;
  unsigned fpsDenominator = 1;  // the rate is fps / fpsDenominator
  double from = 0.0;  // the whole range, show seconds
  double to = 0.0;
  // Only the first part holds "music.wav", with the sound of the whole range.
  bool music = false;
};

// The name of a part's description inside its folder.
constexpr const char* kPartFile = "part.txt";

// Writes `info` as `folder`/part.txt; false with `error` set.
bool writePartInfo(const std::string& folder, const PartInfo& info, std::string& error);
// Reads `folder`/part.txt; false with `error` set to one line naming the
// folder when it is missing or not a part's description.
bool readPartInfo(const std::string& folder, PartInfo& info, std::string& error);

// Called after each frame the join has encoded, with the count so far and
// the total.
using JoinProgress = std::function<void(std::size_t done, std::size_t total)>;

// Joins the part folders (in any order) into the video `output` (".mp4"
// or ".mkv"), written under a hidden name beside it and renamed once
// whole, as a render's. False, with `error` set to one line, when the
// folders are not every part of one render exactly once, a frame is
// missing or unreadable, or the video cannot be written; an earlier
// `output` then stays as it was.
// The encoder's choices for a join, as for a render (VideoFormat): a
// joined video equals a single render given the same.
struct JoinEncoding {
  unsigned bits = 8;
  int crf = -1;
  std::string preset;
};
bool joinParts(const std::string& output, const std::vector<std::string>& folders, std::string& error,
               const JoinProgress& progress = {}, const JoinEncoding& encoding = {});

}  // namespace tovel::video
