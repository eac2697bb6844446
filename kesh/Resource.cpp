#include <kesh/Resource.h>

#include <kesh/FileStream.h>
#include <kesh/GzipStream.h>
#include <kesh/PackFiles.h>
#include <kesh/PosixStream.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kesh {

namespace {

// The temporary file of an atomic write, as a stream.
class TemporaryFile : public PosixStream {
public:
  explicit TemporaryFile(std::FILE* file) : PosixStream(file, Write) {}

  std::uint32_t getSize() const override {
    if (!file)
      return 0;
    // fstat does not see bytes still in the stdio buffer.
    std::fflush(file);
    struct stat status;
    if (::fstat(fileno(file), &status) != 0)
      return 0;
    return status.st_size > off_t(UINT32_MAX) ? UINT32_MAX : std::uint32_t(status.st_size);
  }
};

// Removes the temporary file unless the write was committed.
struct TemporaryName {
  std::string name;
  bool committed = false;
  ~TemporaryName() {
    if (!committed)
      ::unlink(name.c_str());
  }
};

// Whether name is one of the temporary names writeFileAtomically gives to
// a file named target: "." target "." and mkstemp's six letters or digits.
bool isTemporaryName(const std::string& name, const std::string& target) {
  const std::size_t stem = target.size() + 2;
  if (name.size() != stem + 6 || name[0] != '.' || name.compare(1, target.size(), target) != 0 ||
      name[stem - 1] != '.')
    return false;
  for (std::size_t i = stem; i < name.size(); i++)
    if (!std::isalnum(static_cast<unsigned char>(name[i])))
      return false;
  return true;
}

// Removes what earlier saves of target left in folder when they were
// killed half-way: files of our temporary names, regular, ours, with one
// link, that no save holds locked (a save under way holds its lock until
// it renames or removes the file). Anything else stays untouched.
void removeStaleTemporaries(const Path& folder, const std::string& target) {
  DIR* listing = ::opendir(folder.c_str());
  if (!listing)
    return;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (!isTemporaryName(name, target))
      continue;
    const Path stale = folder + name;
    int fd = ::open(stale.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      continue;
    struct stat status;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
        status.st_nlink == 1 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlink(stale.c_str());
    ::close(fd);
  }
  ::closedir(listing);
}

// Makes the rename itself durable. Failure is ignored, because the new file is already in place.
void syncFolder(const Path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0)
    return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Stream* openResourceFile(const Path& path) {
  if (PackFiles* pack = PackFiles::getCurrent())
    if (const PackEntry* entry = pack->find(path))
      return pack->open(path, *entry);
  // Opening a FIFO for reading waits for a writer, perhaps for ever: look
  // at what the path is without waiting (O_NONBLOCK) before it is opened.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Log::error("Failed to open file %s: %s", path.c_str(), std::strerror(errno));
    return nullptr;
  }
  struct stat status;
  const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  ::close(fd);
  if (!regular) {
    Log::error("Failed to open file %s: not a regular file", path.c_str());
    return nullptr;
  }
  if (FileReadLog* log = FileReadLog::getCurrent())
    log->note(path);
  if (path.getSuffix() == "gz")
    return GzipStream::open(path);
  return FileStream::open(path, Stream::Read);
}

bool writeFileAtomically(const Path& path, const std::function<bool(Stream&)>& contents) {
  // Replace what a symbolic link points at, not the link.
  Path target = path;
  struct stat status;
  if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      target = Path(std::string(resolved));
      std::free(resolved);
    }
  }

  mode_t mode;
  if (::stat(target.c_str(), &status) == 0) {
    mode = status.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  // In the target's own folder, so the rename never crosses file systems.
  const Path folder = target.getParent();
  removeStaleTemporaries(folder, target.getName());
  TemporaryName temporary;
  temporary.name = (folder + ("." + target.getName() + ".XXXXXX")).asString();
  int fd = ::mkstemp(temporary.name.data());
  if (fd < 0) {
    temporary.committed = true;  // nothing was created
    Log::error("Failed to open file %s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  // Held until the file is closed, or its process dies: marks it as in
  // use for removeStaleTemporaries of a save running beside this one.
  ::flock(fd, LOCK_EX);
  ::fchmod(fd, mode);
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    int error = errno;
    ::close(fd);
    Log::error("Failed to open file %s: %s", path.c_str(), std::strerror(error));
    return false;
  }

  TemporaryFile stream(file);
  if (!contents(stream)) {
    // A codec that stopped on a short write has not said why; the stream
    // knows.
    if (int error = stream.getWriteError())
      Log::error("Failed to write file %s: %s", path.c_str(), std::strerror(error));
    return false;
  }
  if (!stream.sync()) {
    Log::error("Failed to write file %s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  if (!stream.close()) {
    Log::error("Failed to write file %s: %s", path.c_str(), std::strerror(errno ? errno : EIO));
    return false;
  }
  if (std::rename(temporary.name.c_str(), target.c_str()) != 0) {
    Log::error("Failed to write file %s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  temporary.committed = true;
  syncFolder(folder);
  return true;
}

}  // namespace kesh
