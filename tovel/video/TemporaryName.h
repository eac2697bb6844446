#pragma once

#include <sys/types.h>

#include <string>

namespace tovel::video {

// "dir/out.mkv" is written as "dir/.out.part-PID.mkv": hidden, beside it
// (so that the rename stays on one file system), one per process, and with
// the suffix that names the container. The parts: "dir/" (empty for the
// current folder), ".out.part-" and ".mkv". `output` ends in a
// four-character suffix (ShowRenderer::isVideoPath).
struct TemporaryName {
  explicit TemporaryName(const std::string& output);
  std::string of(pid_t pid) const { return folder + prefix + std::to_string(pid) + suffix; }

  std::string folder, prefix, suffix;
};

// Removes the temporary files of earlier renders to the same output whose
// process is gone (killed half way, they would stay for good): names of
// that shape with the pid of no running process.
void removeStaleTemporaries(const TemporaryName& names);

}  // namespace tovel::video
