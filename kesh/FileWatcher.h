#pragma once

#include <kesh/Path.h>
#include <kesh/Ptr.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kesh {

// Tells which of a set of files changed on disk, without blocking: poll()
// reads what the kernel queued since the last call and returns at once.
// Meant to be polled once per frame on the thread that acts on the
// changes; it starts no thread of its own.
//
// Files are watched through their folders, not as files: editors and our
// own atomic writes put a new file in place by renaming it over the old
// one, which a watch on the old file would never see. A file counts as
// changed once it was closed after writing or renamed into place, and
// then nothing more happened to it for the settle time: the burst of
// events one save makes (create, write, close, rename) is reported once,
// and never while a writer still has the file open. A file that was only
// created (no writer closed it) is reported after a second, in case no
// close ever comes. Deleting a file is not a change: whoever uses it
// keeps what it read.
//
// A watched path that is a symbolic link is also watched at its target,
// and reported under the path it was watched by.
class FileWatcher {
public:
  using Clock = std::chrono::steady_clock;

  // Null, with "Cannot watch files: %s" logged, when the kernel refuses a
  // watch queue (too many open, or none at all).
  [[nodiscard]] static Ptr<FileWatcher> create();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;
  ~FileWatcher();

  // Starts watching the file; harmless when it is already watched. The
  // file need not exist yet, its folder must: false, with "Cannot watch
  // folder %s: %s" logged (a warning), otherwise. False, silently, for a
  // file of the mounted pack (kesh/PackFiles.h).
  bool watch(const Path& path);
  // Stops reporting the file; its folder stays watched while another file
  // in it is.
  void unwatch(const Path& path);
  bool isWatched(const Path& path) const { return watched.count(path) != 0; }

  // The watched files that changed and have settled by `now`, each once,
  // in path order; the rest stay pending for a later call.
  std::vector<Path> poll(Clock::time_point now = Clock::now());

  // How long a changed file must stay quiet before it is reported.
  static constexpr std::chrono::milliseconds SETTLE_TIME{50};
  // How long after a bare creation a file is reported all the same.
  static constexpr std::chrono::milliseconds CREATE_TIME{1000};

private:
  explicit FileWatcher(int queue) : queue(queue) {}

  struct Folder {
    Path path;
    // File name in the folder -> the watched paths it stands for.
    std::map<std::string, std::set<Path>> names;
  };
  struct Pending {
    Clock::time_point last;
    // Created and not yet closed by a writer.
    bool open = false;
  };

  bool addName(const Path& folder, const std::string& name, const Path& reported);
  void readEvents(Clock::time_point now);

  int queue;
  // By watch descriptor.
  std::map<int, Folder> folders;
  // Watched path -> (descriptor, name) pairs it is watched under.
  std::map<Path, std::vector<std::pair<int, std::string>>> watched;
  std::map<Path, Pending> pending;
};

}  // namespace kesh
