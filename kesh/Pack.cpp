/*
 * Lays files out as one byte string with an index in front, and reads such packs back from a file
 * or from memory. Both ways of opening set fileSize and then run readIndex, which checks the
 * header, the index and each entry before a Pack is handed out. Pack::read later fetches one
 * entry's bytes, inflates them if needed and compares their CRC. All reading goes through readAt,
 * which hides whether the bytes come from the descriptor or from the string. On the writing side,
 * add gathers the files and toBytes places them in the order they were added.
 */
#include <kesh/Pack.h>

#include <kesh/Resource.h>
#include <kesh/Stream.h>

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kesh {

namespace {

constexpr char kMagic[8] = {'T', 'O', 'V', 'E', 'L', 'P', 'K', '\0'};
constexpr std::size_t kHeaderSize = 24;
// Name length, method, offset, stored size, size, CRC.
constexpr std::size_t kEntryFixedSize = 2 + 1 + 8 + 8 + 8 + 4;

std::uint32_t crcOf(const void* data, std::size_t size) {
  return std::uint32_t(crc32_z(crc32_z(0L, Z_NULL, 0), static_cast<const Bytef*>(data), size));
}

// Lowest byte first, the order Reader::take expects: 513 in 2 bytes becomes 1, 2. Bits above the
// given width are dropped, so the value must fit.
void put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; i++)
    out.push_back(char((value >> (8 * i)) & 0xFF));
}

// Reads little-endian numbers from a buffer, failing (and staying
// failed) instead of reading past its end.
class Reader {
public:
  // Keeps a reference, so the string must outlive the reader.
  Reader(const std::string& bytes) : bytes(bytes) {}
  std::uint64_t take(int count) {
    // The position never passes the end, so the subtraction cannot wrap; adding the count to the
    // position instead could.
    if (!ok || bytes.size() - at < std::size_t(count)) {
      ok = false;
      return 0;
    }
    std::uint64_t value = 0;
    for (int i = 0; i < count; i++)
      value |= std::uint64_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    at += std::size_t(count);
    return value;
  }
  std::string takeText(std::size_t count) {
    if (!ok || bytes.size() - at < count) {
      ok = false;
      return {};
    }
    std::string text = bytes.substr(at, count);
    at += count;
    return text;
  }
  bool ok = true;
  bool atEnd() const { return at == bytes.size(); }

private:
  const std::string& bytes;
  std::size_t at = 0;
};

// The components of a path with "." and empty ones dropped and ".."
// applied; false when ".." climbs above the start.
bool plainComponents(const std::string& text, std::vector<std::string>& parts) {
  std::size_t start = 0;
  // Runs once more when start equals the size, which gives an empty last part after a trailing
  // slash; the part is skipped.
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string::npos)
      slash = text.size();
    const std::string part = text.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".")
      continue;
    if (part == "..") {
      if (parts.empty())
        return false;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  return true;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts)
    text += (text.empty() ? "" : "/") + part;
  return text;
}

}  // namespace

// Walks the components one by one; the last runs to the end of the name, so "a/" fails on its
// empty last part just as "a//b" does on its middle one.
bool isPackEntryName(const std::string& name) {
  if (name.empty() || name.size() > Pack::kMaxNameLength || name[0] == '/' ||
      name.find('\0') != std::string::npos)
    return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = name.find('/', start);
    const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..")
      return false;
    if (slash == std::string::npos)
      return true;
    start = slash + 1;
  }
}

std::string packEntryName(const Path& path, const std::string& folder) {
  const std::string& text = path.asString();
  if (text.empty())
    return {};
  std::vector<std::string> parts;
  if (text[0] != '/' && plainComponents(text, parts))
    return joined(parts);
  // A failed attempt may have left components behind. With the folder "/home/show", "../a.png"
  // fails above and is then taken as "/home/show/../a.png", giving "@/home/a.png".
  parts.clear();
  const std::string absolute = text[0] == '/' ? text : folder + "/" + text;
  if (!plainComponents(absolute, parts))
    return {};
  return "@/" + joined(parts);
}

Pack::~Pack() {
  if (fd >= 0)
    ::close(fd);
}

Ptr<Pack> Pack::open(const Path& path, std::string& error) {
  Ptr<Pack> pack(new Pack());
  pack->path = path;
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO. The flag is
  // cleared again once the file is known to be a regular one.
  pack->fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (pack->fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  struct stat status;
  if (::fstat(pack->fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    error = "it is not a regular file";
    return nullptr;
  }
  ::fcntl(pack->fd, F_SETFL, ::fcntl(pack->fd, F_GETFL) & ~O_NONBLOCK);
  pack->fileSize = std::uint64_t(status.st_size);
  if (!pack->readIndex(error))
    return nullptr;
  return pack;
}

Ptr<Pack> Pack::fromBytes(std::string bytes, std::string& error) {
  Ptr<Pack> pack(new Pack());
  pack->memory = std::move(bytes);
  pack->fileSize = pack->memory.size();
  if (!pack->readIndex(error))
    return nullptr;
  return pack;
}

bool Pack::readAt(std::uint64_t offset, void* data, std::size_t size) const {
  // Compares against what is left after the offset, since offset plus size could wrap for a huge
  // offset taken from an index.
  if (offset > fileSize || size > fileSize - offset)
    return false;
  if (fd < 0) {
    std::memcpy(data, memory.data() + offset, size);
    return true;
  }
  auto* out = static_cast<char*>(data);
  // pread may give fewer bytes than asked, so the loop goes on from where it stopped. An
  // interrupted call is retried; 0 means the file ended early, for instance because it shrank
  // after its size was taken. pread leaves the descriptor's position alone, so reads do not
  // disturb each other.
  while (size > 0) {
    const ssize_t got = ::pread(fd, out, size, off_t(offset));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    out += got;
    offset += std::uint64_t(got);
    size -= std::size_t(got);
  }
  return true;
}

bool Pack::readIndex(std::string& error) {
  std::string header(kHeaderSize, '\0');
  // The magic is tested before the full header is asked for, so a short file of another kind is
  // reported as no pack rather than as a truncated one.
  if (fileSize < sizeof kMagic || !readAt(0, header.data(), sizeof kMagic) ||
      std::memcmp(header.data(), kMagic, sizeof kMagic) != 0) {
    error = "not a pack file";
    return false;
  }
  if (!readAt(0, header.data(), kHeaderSize)) {
    error = "the file is truncated";
    return false;
  }
  Reader head(header);
  head.takeText(sizeof kMagic);
  const std::uint32_t version = std::uint32_t(head.take(4));
  const std::uint32_t count = std::uint32_t(head.take(4));
  const std::uint32_t indexSize = std::uint32_t(head.take(4));
  const std::uint32_t indexCrc = std::uint32_t(head.take(4));
  if (version != kVersion) {
    error = "it is of format version " + std::to_string(version) + "; this program reads version " +
            std::to_string(kVersion);
    return false;
  }
  // Each entry takes at least its 31 fixed bytes, so an index for 2 entries needs 62 or more. The
  // upper limits also bound the allocation below.
  if (count == 0 || count > kMaxEntries || indexSize > kMaxIndexSize || indexSize < count * kEntryFixedSize) {
    error = "its index is damaged";
    return false;
  }
  // The whole header was read, so fileSize is at least kHeaderSize and the subtraction cannot
  // wrap.
  if (indexSize > fileSize - kHeaderSize) {
    error = "the file is truncated";
    return false;
  }
  std::string index(indexSize, '\0');
  if (!readAt(kHeaderSize, index.data(), index.size())) {
    error = "the file cannot be read";
    return false;
  }
  if (crcOf(index.data(), index.size()) != indexCrc) {
    error = "its index is damaged";
    return false;
  }
  const std::uint64_t dataStart = kHeaderSize + std::uint64_t(indexSize);
  Reader in(index);
  for (std::uint32_t i = 0; i < count; i++) {
    PackEntry entry;
    const std::size_t nameLength = std::size_t(in.take(2));
    entry.name = in.takeText(nameLength);
    entry.method = std::uint8_t(in.take(1));
    entry.offset = in.take(8);
    entry.storedSize = in.take(8);
    entry.size = in.take(8);
    entry.crc = std::uint32_t(in.take(4));
    // One test covers all the reads above, because the reader stays failed after the first that
    // runs short.
    if (!in.ok) {
      error = "its index is damaged";
      return false;
    }
    if (!isPackEntryName(entry.name)) {
      error = "an entry has an unsafe name";
      return false;
    }
    // A method other than the two known ones makes this false.
    const bool sizesFit = entry.size <= kMaxEntrySize &&
                          (entry.method == STORED ? entry.storedSize == entry.size
                                                  : entry.method == ZLIB && entry.storedSize <= kMaxEntrySize);
    // The map stores the position the entry is about to get, so this must come before the
    // push_back. A name seen twice makes emplace fail and the pack is refused.
    if (!sizesFit || entry.offset < dataStart || !byName.emplace(entry.name, entries.size()).second) {
      error = "its index is damaged";
      return false;
    }
    if (entry.offset > fileSize || entry.storedSize > fileSize - entry.offset) {
      error = "the file is truncated";
      return false;
    }
    // Records each folder above the entry: "a/b/c.png" adds "a" and "a/b".
    for (std::size_t slash = entry.name.find('/'); slash != std::string::npos;
         slash = entry.name.find('/', slash + 1))
      folders.insert(entry.name.substr(0, slash));
    entries.push_back(std::move(entry));
  }
  // Bytes left over mean the entry count and the index size disagree.
  if (!in.atEnd()) {
    error = "its index is damaged";
    return false;
  }
  return true;
}

const PackEntry* Pack::find(const std::string& name) const {
  auto found = byName.find(name);
  return found == byName.end() ? nullptr : &entries[found->second];
}

bool Pack::read(const PackEntry& entry, std::string& bytes, std::string& error) const {
  // For an entry of this pack, readIndex has capped both sizes at kMaxEntrySize, which bounds the
  // buffers here.
  std::string stored(std::size_t(entry.storedSize), '\0');
  if (!readAt(entry.offset, stored.data(), stored.size())) {
    error = "the file cannot be read";
    return false;
  }
  if (entry.method == STORED) {
    bytes = std::move(stored);
  } else {
    bytes.assign(std::size_t(entry.size), '\0');
    uLongf length = uLongf(bytes.size());
    // A size of 0 still needs a buffer zlib may point at.
    Bytef spare = 0;
    const int result = ::uncompress(bytes.empty() ? &spare : reinterpret_cast<Bytef*>(bytes.data()), &length,
                                    reinterpret_cast<const Bytef*>(stored.data()), uLong(stored.size()));
    // uncompress sets length to the bytes it produced, so data that inflates to less than the
    // index promised is caught here; data that would give more fails in uncompress.
    if (result != Z_OK || length != bytes.size()) {
      error = "its data is damaged";
      return false;
    }
  }
  if (crcOf(bytes.data(), bytes.size()) != entry.crc) {
    error = "its data is damaged";
    return false;
  }
  return true;
}

bool PackWriter::add(const std::string& name, const std::string& bytes, std::string& error) {
  if (!isPackEntryName(name)) {
    error = "'" + name + "' cannot be a name in a pack";
    return false;
  }
  if (bytes.size() > Pack::kMaxEntrySize) {
    error = "'" + name + "' is larger than a pack holds (1 GiB a file)";
    return false;
  }
  if (files.size() >= Pack::kMaxEntries) {
    error = "a pack holds at most " + std::to_string(Pack::kMaxEntries) + " files";
    return false;
  }
  // The last test, so that a name refused for another reason is not remembered as taken.
  if (!names.insert(name).second) {
    error = "'" + name + "' is in the pack already";
    return false;
  }
  files.emplace_back(name, bytes);
  return true;
}

// Works in two passes: the offsets depend on the size of the whole index, which is known only
// after every name has been counted. A single file "a.txt" has an index of 31 + 5 = 36 bytes, so
// its data starts at 24 + 36 = 60.
std::string PackWriter::toBytes() const {
  std::vector<std::string> stored(files.size());
  std::vector<std::uint8_t> methods(files.size(), Pack::STORED);
  std::size_t indexSize = 0;
  for (std::size_t i = 0; i < files.size(); i++) {
    const std::string& bytes = files[i].second;
    uLongf length = compressBound(uLong(bytes.size()));
    std::string packed(length, '\0');
    // Stores the file as it is both when zlib fails and when the result is no smaller. An empty
    // file is therefore always stored.
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &length, reinterpret_cast<const Bytef*>(bytes.data()),
                  uLong(bytes.size()), Z_BEST_COMPRESSION) == Z_OK &&
        length < bytes.size()) {
      packed.resize(length);
      stored[i] = std::move(packed);
      methods[i] = Pack::ZLIB;
    } else {
      stored[i] = bytes;
    }
    indexSize += kEntryFixedSize + files[i].first.size();
  }
  std::string index;
  std::uint64_t offset = kHeaderSize + indexSize;
  for (std::size_t i = 0; i < files.size(); i++) {
    const std::string& bytes = files[i].second;
    put(index, files[i].first.size(), 2);
    index += files[i].first;
    put(index, methods[i], 1);
    put(index, offset, 8);
    put(index, stored[i].size(), 8);
    put(index, bytes.size(), 8);
    // Taken over the original bytes, not the compressed ones, as Pack::read checks it after
    // inflating.
    put(index, crcOf(bytes.data(), bytes.size()), 4);
    offset += stored[i].size();
  }
  std::string out(kMagic, sizeof kMagic);
  put(out, Pack::kVersion, 4);
  put(out, files.size(), 4);
  put(out, index.size(), 4);
  put(out, crcOf(index.data(), index.size()), 4);
  out += index;
  for (const std::string& data : stored)
    out += data;
  return out;
}

bool PackWriter::write(const Path& path) const {
  const std::string bytes = toBytes();
  // A short write counts as a failure.
  return writeFileAtomically(path, [&](Stream& stream) { return stream.write(bytes.data(), bytes.size()) == bytes.size(); });
}

}  // namespace kesh
