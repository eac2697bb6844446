/*
 * Hands out one shared peak job per version of a file, dropping expired entries and finding or
 * creating the job under a single lock.
 */
#include "WaveformCache.h"

#include "WaveformPeaks.h"

#include <sys/stat.h>

#include <tuple>

namespace tovel::sound {

bool WaveformCache::FileKey::operator<(const FileKey& other) const {
  return std::tie(path, seconds, nanoseconds, size) < std::tie(other.path, other.seconds, other.nanoseconds, other.size);
}

std::shared_ptr<WaveformPeaks> WaveformCache::request(const kesh::Path& path) {
  FileKey key{path.asString()};
  struct stat info;
  // When stat fails the key keeps size -1, so such requests share an entry apart from that of any
  // readable version.
  if (::stat(path.c_str(), &info) == 0) {
    key.seconds = info.st_mtim.tv_sec;
    key.nanoseconds = info.st_mtim.tv_nsec;
    key.size = info.st_size;
  }
  std::lock_guard<std::mutex> lock(mutex);
  for (auto i = jobs.begin(); i != jobs.end();)
    i = i->second.expired() ? jobs.erase(i) : std::next(i);
  std::weak_ptr<WaveformPeaks>& entry = jobs[key];
  std::shared_ptr<WaveformPeaks> peaks = entry.lock();
  if (!peaks) {
    peaks.reset(new WaveformPeaks(key.path));
    entry = peaks;
  }
  return peaks;
}

}  // namespace tovel::sound
