#pragma once

#include <kesh/Path.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tovel::sound {

class WaveformPeaks;

// The peak jobs one owner hands out (the editor's waveform strip holds
// one), by version of a file: a second request for the same path,
// modification time and size, while someone still holds the job, gets the
// same job; a changed file gets a new one. Only weak references are kept,
// so a job lives exactly as long as its holders, and the cache may go
// before or after them. Safe from any thread.
class WaveformCache {
public:
  WaveformCache() = default;
  WaveformCache(const WaveformCache&) = delete;
  WaveformCache& operator=(const WaveformCache&) = delete;

  std::shared_ptr<WaveformPeaks> request(const kesh::Path& path);

private:
  struct FileKey {
    std::string path;
    int64_t seconds = 0, nanoseconds = 0, size = -1;
    bool operator<(const FileKey& other) const;
  };

  std::mutex mutex;
  std::map<FileKey, std::weak_ptr<WaveformPeaks>> jobs;
};

}  // namespace tovel::sound
