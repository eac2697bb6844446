#pragma once

// The virtual file layer: while a pack is mounted, the files it holds
// stand where they stood when it was made, for every lookup of the base
// library. Path::isFile, isDirectory and exists see them, and
// openResourceFile reads them (so Resource<T>::load and readFile, the
// codecs and a show's folders find them); a file the pack holds is found
// there before the file system is asked. A library that opens files by
// name itself (the music's decoders) gets a name under /proc/self/fd of an
// in-memory copy from getFileSystemPath. Nothing of a pack is ever
// written to the disk.
//
// Alongside, a FileReadLog notes which files of the file system were read
// while it lives: what a pack of a show must hold.

#include <kesh/Pack.h>
#include <kesh/Path.h>
#include <kesh/Ptr.h>
#include <kesh/Stream.h>

#include <map>
#include <string>
#include <vector>

namespace kesh {

class PackFiles {
public:
  // Opens the pack and makes it the mounted one until the result goes.
  // Null with `error` set as Pack::open sets it. Throws Exception "A pack
  // is mounted already" while another is.
  [[nodiscard]] static Ptr<PackFiles> mount(const Path& pack, std::string& error);
  // Over a pack opened already (tests, the fuzz target).
  [[nodiscard]] static Ptr<PackFiles> mount(Ptr<Pack> pack);
  ~PackFiles();
  PackFiles(const PackFiles&) = delete;
  PackFiles& operator=(const PackFiles&) = delete;

  // Null while none is mounted.
  static PackFiles* getCurrent();

  Pack& getPack() const { return *pack; }
  // The path the show entry stands under: a path to give Show::read.
  Path getShowPath() const;

  // The entry that `path` names (packEntryName against the current
  // folder), or null.
  const PackEntry* find(const Path& path) const;
  bool isFolder(const Path& path) const;
  // A stream over the entry's bytes (a ".gz" entry inflated as a gzip
  // file would be); null after logging "Failed to open file %s: %s" with
  // the reason ("its data is damaged").
  [[nodiscard]] Stream* open(const Path& path, const PackEntry& entry) const;
  // See getFileSystemPath.
  Path getFileSystemPath(const Path& path, const PackEntry& entry);

private:
  explicit PackFiles(Ptr<Pack> pack);

  Ptr<Pack> pack;
  std::string folder;
  // In-memory files made for getFileSystemPath, by entry name; closed
  // when the pack is unmounted.
  std::map<std::string, int> copies;
};

// A file-system name under which the bytes of `path` can be opened by
// any library: `path` itself unless it names a file of the mounted pack,
// then "/proc/self/fd/N" of an anonymous in-memory copy of it (made once,
// kept while the pack is mounted). Empty after logging when that copy
// cannot be made.
Path getFileSystemPath(const Path& path);

// Notes every file of the file system that openResourceFile opened, and
// what callers add, while it lives (one at a time; a second one throws
// Exception "A file read log is kept already").
class FileReadLog {
public:
  FileReadLog();
  ~FileReadLog();
  FileReadLog(const FileReadLog&) = delete;
  FileReadLog& operator=(const FileReadLog&) = delete;

  // In the order first read, each once.
  const std::vector<Path>& getPaths() const { return paths; }
  void note(const Path& path);

  // Null while none lives.
  static FileReadLog* getCurrent();

private:
  std::vector<Path> paths;
};

}  // namespace kesh
