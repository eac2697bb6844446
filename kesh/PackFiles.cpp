/*
 * Serves the files of a mounted pack from memory and records which disk files get read. The
 * mounted pack and the live log are each held in one process-wide pointer, which does not own the
 * object and is cleared by its destructor. A path is turned into an entry name against the folder
 * saved at mounting. The entry found goes to open for a stream over its bytes, or to
 * getFileSystemPath for the name of an in-memory file. The free getFileSystemPath chooses between
 * pack and disk.
 */
#include <kesh/PackFiles.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>
#include <kesh/MemoryStream.h>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace kesh {

namespace {

PackFiles* currentPack = nullptr;
FileReadLog* currentLog = nullptr;

std::string currentFolder() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string("/");
}

// A ".gz" file's bytes as GzipStream reads them: every gzip member in
// turn, and bytes that are no gzip data as they are. False when the data
// is cut short or corrupt.
bool gunzip(const std::string& in, std::string& out) {
  if (in.size() < 2 || static_cast<unsigned char>(in[0]) != 0x1F || static_cast<unsigned char>(in[1]) != 0x8B) {
    out = in;
    return true;
  }
  out.clear();
  z_stream stream = {};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // wrapper.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
    return false;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  stream.avail_in = uInt(in.size());
  char buffer[65536];
  int result = Z_OK;
  while (result != Z_STREAM_END || stream.avail_in > 0) {
    // Input left after the end of a member starts the next one. The reset keeps next_in and
    // avail_in, so decoding goes on from there.
    if (result == Z_STREAM_END)
      inflateReset(&stream);
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
    // Z_OK with no input left and room in the buffer means the data stopped inside a member. With
    // the buffer full, more output may be waiting, so that case goes round again.
    if (out.size() > Pack::kMaxEntrySize || (result != Z_OK && result != Z_STREAM_END) ||
        (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)) {
      inflateEnd(&stream);
      return false;
    }
  }
  inflateEnd(&stream);
  return true;
}

}  // namespace

// The folder is saved once, so a later change of the working folder does not alter which entries
// relative paths name.
PackFiles::PackFiles(Ptr<Pack> pack) : pack(std::move(pack)), folder(currentFolder()) {}

Ptr<PackFiles> PackFiles::mount(const Path& path, std::string& error) {
  Ptr<Pack> pack = Pack::open(path, error);
  if (!pack)
    return nullptr;
  return mount(std::move(pack));
}

Ptr<PackFiles> PackFiles::mount(Ptr<Pack> pack) {
  if (currentPack)
    throw Exception("A pack is mounted already");
  // The constructor is private, so makePtr could not call it.
  Ptr<PackFiles> files(new PackFiles(std::move(pack)));
  currentPack = files.get();
  return files;
}

PackFiles::~PackFiles() {
  for (const auto& [name, fd] : copies)
    ::close(fd);
  if (currentPack == this)
    currentPack = nullptr;
}

PackFiles* PackFiles::getCurrent() {
  return currentPack;
}

Path PackFiles::getShowPath() const {
  const std::string& name = pack->getEntries().front().name;
  // "@/srv/a.show" gives "/srv/a.show"; a name without "@/" in front is returned unchanged.
  return Path(name.rfind("@/", 0) == 0 ? name.substr(1) : name);
}

const PackEntry* PackFiles::find(const Path& path) const {
  const std::string name = packEntryName(path, folder);
  return name.empty() ? nullptr : pack->find(name);
}

bool PackFiles::isFolder(const Path& path) const {
  const std::string name = packEntryName(path, folder);
  // "." and the current folder hold whatever the pack holds.
  return path.asString() == "." || (!name.empty() && pack->isFolder(name));
}

Stream* PackFiles::open(const Path& path, const PackEntry& entry) const {
  std::string bytes;
  std::string error;
  if (!pack->read(entry, bytes, error)) {
    Log::error("Failed to open file %s: %s", path.c_str(), error.c_str());
    return nullptr;
  }
  // The suffix comes from the path asked for. The whole entry is inflated here, so damaged data
  // fails the open and not a later read.
  if (path.getSuffix() == "gz") {
    std::string inflated;
    if (!gunzip(bytes, inflated)) {
      Log::error("Failed to open file %s: %s", path.c_str(), "its gzip data is damaged");
      return nullptr;
    }
    bytes = std::move(inflated);
  }
  return new MemoryStream(std::move(bytes));
}

Path PackFiles::getFileSystemPath(const Path& path, const PackEntry& entry) {
  // Keyed by entry name, so different spellings of a path that reach the same entry share one
  // descriptor. The bytes are copied as stored: unlike in open, a ".gz" entry stays compressed.
  auto known = copies.find(entry.name);
  if (known != copies.end())
    return Path("/proc/self/fd/" + std::to_string(known->second));
  std::string bytes;
  std::string error;
  if (!pack->read(entry, bytes, error)) {
    Log::error("Failed to open file %s: %s", path.c_str(), error.c_str());
    return Path();
  }
  const int fd = ::memfd_create(path.getName().c_str(), MFD_CLOEXEC);
  if (fd < 0) {
    Log::error("Failed to open file %s: %s", path.c_str(), std::strerror(errno));
    return Path();
  }
  std::size_t done = 0;
  // A write may take only part of the data: if 4096 of 10000 bytes go first, the next call offers
  // the remaining 5904. An empty entry skips the loop and gives an empty file.
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR)
      continue;
    // A write that returns 0 sets no errno, so ENOSPC supplies the reason.
    if (wrote <= 0) {
      Log::error("Failed to open file %s: %s", path.c_str(), std::strerror(wrote < 0 ? errno : ENOSPC));
      ::close(fd);
      return Path();
    }
    done += std::size_t(wrote);
  }
  // Recorded only once complete, so a failed copy is tried afresh on the next call. From here the
  // destructor closes the descriptor, and the returned name stops working then.
  copies.emplace(entry.name, fd);
  return Path("/proc/self/fd/" + std::to_string(fd));
}

Path getFileSystemPath(const Path& path) {
  PackFiles* files = PackFiles::getCurrent();
  const PackEntry* entry = files ? files->find(path) : nullptr;
  if (!entry) {
    // Missing paths and folders are not noted, though they are returned unchanged as well.
    if (FileReadLog* log = FileReadLog::getCurrent(); log && path.isFile())
      log->note(path);
    return path;
  }
  return files->getFileSystemPath(path, *entry);
}

// Throwing before the assignment leaves the earlier log in place.
FileReadLog::FileReadLog() {
  if (currentLog)
    throw Exception("A file read log is kept already");
  currentLog = this;
}

FileReadLog::~FileReadLog() {
  if (currentLog == this)
    currentLog = nullptr;
}

FileReadLog* FileReadLog::getCurrent() {
  return currentLog;
}

void FileReadLog::note(const Path& path) {
  // Paths are compared as text, so "a" and "./a" are kept as two.
  if (std::find(paths.begin(), paths.end(), path) == paths.end())
    paths.push_back(path);
}

}  // namespace kesh
