#pragma once

// A pack file: one file that holds a show and every file it reads, so
// that the player plays it alone on a machine with none of them.
//
// Format version 1. Numbers are little-endian and unsigned.
//
//   header, 24 bytes:
//     8   magic, the bytes "TOVELPK" and a zero byte
//     4   format version: 1
//     4   entry count (at most kMaxEntries)
//     4   index size in bytes (at most kMaxIndexSize)
//     4   CRC-32 of the index
//   index, the entries one after another:
//     2   name length, 1 to kMaxNameLength
//     n   name (see isPackEntryName)
//     1   method: 0 stored as it is, 1 compressed with zlib (deflate with
//         the zlib header)
//     8   offset of the entry's data from the start of the file
//     8   stored size: the bytes at the offset
//     8   size once uncompressed (at most kMaxEntrySize); equal to the
//         stored size for method 0
//     4   CRC-32 of the uncompressed bytes
//   data: each entry's stored bytes at its offset, after the index.
//
// The first entry is the show. A name is the path the file was read
// under, relative to the folder the pack was made in ("data/brindel.png");
// a file read by an absolute path, or from above that folder, is named
// "@" and its absolute path ("@/usr/share/fonts/x.ttf"). A reader checks
// the magic, the version, the index's CRC, every name, offset and size
// against the file's size before it reads a byte of data, and each
// entry's CRC after it inflated it: a damaged or truncated pack gives a
// message, never a read outside the file.

#include <kesh/Path.h>
#include <kesh/Ptr.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kesh {

struct PackEntry {
  std::string name;
  std::uint8_t method = 0;
  std::uint64_t offset = 0;
  std::uint64_t storedSize = 0;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

// What a reader opens.
class Pack {
public:
  static constexpr std::uint32_t kVersion = 1;
  static constexpr std::uint32_t kMaxEntries = 1u << 16;
  static constexpr std::uint32_t kMaxIndexSize = 64u << 20;
  static constexpr std::uint32_t kMaxNameLength = 4096;
  static constexpr std::uint64_t kMaxEntrySize = 1ull << 30;
  enum Method : std::uint8_t { STORED = 0, ZLIB = 1 };

  // The pack at path with its index read and checked; null with `error`
  // set to the end of "cannot read pack 'PATH': ..." ("not a pack file",
  // "the file is truncated", "its index is damaged", ...).
  [[nodiscard]] static Ptr<Pack> open(const Path& path, std::string& error);
  // The same over bytes in memory (the fuzz target's way in).
  [[nodiscard]] static Ptr<Pack> fromBytes(std::string bytes, std::string& error);
  ~Pack();
  Pack(const Pack&) = delete;
  Pack& operator=(const Pack&) = delete;

  const Path& getPath() const { return path; }
  // In the file's order; never empty: the first is the show.
  const std::vector<PackEntry>& getEntries() const { return entries; }
  // The entry of exactly that name, or null.
  const PackEntry* find(const std::string& name) const;
  // Whether some entry's name lies below `name` + "/".
  bool isFolder(const std::string& name) const { return folders.count(name) != 0; }

  // The entry's bytes, inflated and checked against its CRC; false with
  // `error` ("its data is damaged", or the system's reason) otherwise.
  [[nodiscard]] bool read(const PackEntry& entry, std::string& bytes, std::string& error) const;

private:
  Pack() = default;
  bool readIndex(std::string& error);
  bool readAt(std::uint64_t offset, void* data, std::size_t size) const;

  Path path;
  // The open file, or -1 for a pack in memory.
  int fd = -1;
  std::string memory;
  std::uint64_t fileSize = 0;
  std::vector<PackEntry> entries;
  std::map<std::string, std::size_t> byName;
  std::set<std::string> folders;
};

// Collects files, then writes them as one pack.
class PackWriter {
public:
  // Adds a file's bytes; the first added is the show. False with `error`
  // for a name that isPackEntryName refuses or that was added before, and
  // past kMaxEntries files.
  [[nodiscard]] bool add(const std::string& name, const std::string& bytes, std::string& error);
  std::size_t getCount() const { return files.size(); }
  bool contains(const std::string& name) const { return names.count(name) != 0; }
  // Compresses each file (kept stored when zlib would not make it smaller:
  // music and images mostly) and writes the pack through
  // writeFileAtomically: on failure, logged, an earlier file stays.
  [[nodiscard]] bool write(const Path& path) const;
  // The pack's bytes, as write() puts them in the file.
  std::string toBytes() const;

private:
  std::vector<std::pair<std::string, std::string>> files;
  std::set<std::string> names;
};

// A safe entry name: 1 to kMaxNameLength bytes, no NUL, not starting with
// "/", and no component empty, "." or "..": a name never reaches outside
// the pack, whatever folder it is looked up from.
bool isPackEntryName(const std::string& name);

// The name a file read under `path` is packed under, and looked up by:
// the path made plain ("./data//a.png" gives "data/a.png"); for an
// absolute path, or one that climbs above the current folder with "..",
// "@" and the absolute path made plain (`folder` is what the current
// folder stands for). Empty for an empty path.
std::string packEntryName(const Path& path, const std::string& folder);

}  // namespace kesh
