#include <kesh/FileWatcher.h>

#include <kesh/Log.h>
#include <kesh/PackFiles.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kesh {

namespace {

// What a folder watch asks for: a file closed after writing, renamed into
// the folder, or created there. Deletions and plain opens are no change.
constexpr std::uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_ONLYDIR;

}  // namespace

Ptr<FileWatcher> FileWatcher::create() {
  const int queue = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (queue < 0) {
    Log::error("Cannot watch files: %s", std::strerror(errno));
    return nullptr;
  }
  return Ptr<FileWatcher>(new FileWatcher(queue));
}

FileWatcher::~FileWatcher() {
  // Closing the queue removes every watch on it.
  ::close(queue);
}

bool FileWatcher::addName(const Path& folder, const std::string& name, const Path& reported) {
  const int descriptor = ::inotify_add_watch(queue, folder.c_str(), kFolderEvents);
  if (descriptor < 0) {
    Log::warning("Cannot watch folder %s: %s", folder.c_str(), std::strerror(errno));
    return false;
  }
  // The kernel gives one descriptor per folder, however the folder is
  // spelled: "data" and "./data" share it.
  Folder& entry = folders[descriptor];
  if (entry.path.isEmpty())
    entry.path = folder;
  entry.names[name].insert(reported);
  auto& places = watched[reported];
  for (const auto& place : places)
    if (place.first == descriptor && place.second == name)
      return true;
  places.emplace_back(descriptor, name);
  return true;
}

bool FileWatcher::watch(const Path& path) {
  if (path.isEmpty())
    return false;
  if (isWatched(path))
    return true;
  // A file of the mounted pack never changes, and its folder need not
  // exist on the disk.
  if (const PackFiles* pack = PackFiles::getCurrent(); pack && pack->find(path))
    return false;
  if (!addName(path.getParent(), path.getName(), path))
    return false;
  // A link is replaced where it points: watch the target's folder too.
  struct stat status;
  if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      const Path target{std::string(resolved)};
      std::free(resolved);
      (void)addName(target.getParent(), target.getName(), path);
    }
  }
  return true;
}

void FileWatcher::unwatch(const Path& path) {
  auto it = watched.find(path);
  if (it == watched.end())
    return;
  for (const auto& [descriptor, name] : it->second) {
    auto folder = folders.find(descriptor);
    if (folder == folders.end())
      continue;
    auto names = folder->second.names.find(name);
    if (names != folder->second.names.end()) {
      names->second.erase(path);
      if (names->second.empty())
        folder->second.names.erase(names);
    }
    if (folder->second.names.empty()) {
      ::inotify_rm_watch(queue, descriptor);
      folders.erase(folder);
    }
  }
  watched.erase(it);
  pending.erase(path);
}

void FileWatcher::readEvents(Clock::time_point now) {
  // Events are variable-sized records, each aligned for the header.
  alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
  for (;;) {
    const ssize_t length = ::read(queue, buffer, sizeof(buffer));
    if (length <= 0)
      return;  // EAGAIN: nothing more queued
    for (ssize_t offset = 0; offset + ssize_t(sizeof(inotify_event)) <= length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      offset += ssize_t(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        // Events were lost: any watched file may have changed.
        for (const auto& [path, places] : watched)
          pending[path].last = now;
        continue;
      }
      auto folder = folders.find(event->wd);
      if (folder == folders.end())
        continue;
      if (event->mask & IN_IGNORED) {
        // The folder itself went; its files are no longer seen.
        folders.erase(folder);
        continue;
      }
      if (event->len == 0)
        continue;
      auto names = folder->second.names.find(std::string(event->name));
      if (names == folder->second.names.end())
        continue;
      for (const Path& path : names->second) {
        Pending& entry = pending[path];
        entry.last = now;
        if (event->mask & IN_CREATE)
          entry.open = true;
        else if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO))
          entry.open = false;
      }
    }
  }
}

std::vector<Path> FileWatcher::poll(Clock::time_point now) {
  readEvents(now);
  std::vector<Path> changed;
  for (auto it = pending.begin(); it != pending.end();) {
    const auto quiet = now - it->second.last;
    if (quiet >= (it->second.open ? Clock::duration(CREATE_TIME) : Clock::duration(SETTLE_TIME))) {
      changed.push_back(it->first);
      it = pending.erase(it);
    } else {
      ++it;
    }
  }
  return changed;
}

}  // namespace kesh
