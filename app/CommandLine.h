#pragma once

#include "Demo.h"

#include <tovel/video/ShowRenderer.h>

#include <string>
#include <vector>

// What main() does after reading its arguments.
enum class CommandAction { RUN, RENDER, JOIN, HELP, USAGE_ERROR, PACK };

struct CommandLine {
  CommandAction action = CommandAction::RUN;
  Demo::Options options;
  // For RENDER: the output, range and rate; its size is options' size.
  tovel::video::RenderSettings render;
  // For JOIN: the video to write (render.output) and the part folders.
  std::vector<std::string> parts;
  // For PACK: the pack file to write.
  std::string packOutput;
  // For USAGE_ERROR: what was wrong, one line.
  std::string error;
};

// Reads `brindel [--windowed] [--size WxH] [--help] [SHOW]` and
// `brindel --render OUT [--size WxH] [--fps N] [--from SECONDS]
// [--to SECONDS] [--part K/N] [SHOW]`, `brindel --join OUT PART...` and
// `brindel --pack OUT.pack [SHOW]`. "--" ends the options; the one
// argument left over is the show file, or a pack file (ending in ".pack")
// to play or render, or, with --join, every one left over is a part's
// folder.
CommandLine parseCommandLine(int argc, const char* const* argv);

// What keeps the show file at `path` from being read, as the end of
// "cannot read show file 'PATH': ..." ("no such file", "it is a folder",
// "the file is empty"); empty when it is a readable file with something
// in it, which may still fail to parse.
std::string showFileProblem(const std::string& path);

// The text --help prints.
const char* usageText();
