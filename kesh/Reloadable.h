#pragma once

// Live reload: resources that take in a new version of their files in
// place, and the reloader that watches those files and hands changes over.
//
// A resource made from a file derives from Reloadable and calls
// watchFile(path) for each file it was made from. While a reloader is
// current (the engine makes one), a change to such a file calls the
// resource's reload(path) once per frame at most, from Reloader::update on
// the main loop's thread (between frames, never while anything draws). A
// resource reloads into itself: whoever holds a pointer to it sees the new
// contents and needs to know nothing. A reload that fails keeps the old
// contents in use.
//
//   class Texture : ..., public kesh::Reloadable {
//     Result reload(const kesh::Path& path) override;   // re-read, swap in
//   };
//   texture->watchFile(image->getPath());

#include <kesh/FileWatcher.h>
#include <kesh/Path.h>
#include <kesh/Ptr.h>
#include <kesh/Signal.h>

#include <map>
#include <vector>

namespace kesh {

class Reloader;

class Reloadable {
public:
  enum Result {
    // The new contents are in use.
    RELOADED,
    // The file could not be read; the old contents stay in use. The
    // reloader logs "Cannot reload %s: %s" with the first error logged
    // during the attempt.
    FAILED,
    // Deliberately not reloaded; the reloadable logged why itself.
    SKIPPED,
  };

  Reloadable() = default;
  // A copy watches nothing of its own.
  Reloadable(const Reloadable&) : Reloadable() {}
  Reloadable& operator=(const Reloadable&) { return *this; }
  // Stops watching.
  virtual ~Reloadable();

  // Reads the changed file again and takes in its contents. Called by the
  // reloader only, with a path given to watchFile.
  virtual Result reload(const Path& path) = 0;

  // Watches the file through the current reloader; without one (tools,
  // tests, the render command) nothing is watched. Harmless when the file
  // is watched already.
  void watchFile(const Path& path);
  void unwatchFiles();
  // What is watched for this object; empty without a reloader.
  const std::vector<Path>& getWatchedFiles() const { return files; }

  // After this object took in a changed file: for holders that derive
  // something from it (an effect whose program failed to build retries).
  Signal0<void> reloadedSignal;

private:
  friend class Reloader;
  Reloader* reloader = nullptr;
  std::vector<Path> files;
};

// Watches the files of the live reloadables (FileWatcher) and reloads them
// when they change. Owned by the engine, which makes it current; at most
// one is current at a time. Destroying it stops every watch; reloadables
// that outlive it simply stop reloading.
class Reloader {
public:
  // Null after logging when no file watch can be had (FileWatcher::create).
  [[nodiscard]] static Ptr<Reloader> create();
  Reloader(const Reloader&) = delete;
  Reloader& operator=(const Reloader&) = delete;
  ~Reloader();

  // The reloader reloadables register with; null when none is current.
  static Reloader* getCurrent();
  // Throws Exception "Another reloader is current" while another is.
  void makeCurrent();

  // Once per frame, on the thread that owns the resources (the GL thread):
  // reloads what changed and settled since the last call. Never blocks.
  void update();

  // The files watched for reloadables, in path order.
  std::vector<Path> getWatchedFiles() const;
  FileWatcher& getWatcher() { return *watcher; }

  // After a reloadable took in a changed file (path), or failed to (the
  // error is logged first). SKIPPED reloads emit nothing.
  Signal2<void, const Path&, bool> reloadedSignal;

private:
  explicit Reloader(Ptr<FileWatcher> watcher) : watcher(std::move(watcher)) {}
  friend class Reloadable;
  void add(const Path& path, Reloadable& reloadable);
  void remove(Reloadable& reloadable);
  void reload(const Path& path, Reloadable& reloadable);

  Ptr<FileWatcher> watcher;
  // File -> its reloadables, in the order they asked.
  std::map<Path, std::vector<Reloadable*>> users;
};

}  // namespace kesh
