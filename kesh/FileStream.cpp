/*
 * Turns a path and a set of flags into a C stdio handle and hands it to the PosixStream base. The
 * size comes from the open descriptor, so measuring needs no seek to the end.
 */
#include <kesh/FileStream.h>

#include <kesh/Log.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace kesh {

FileStream::FileStream(std::FILE* file, unsigned flags, const Path& path)
    : PosixStream(file, flags), path(path) {}

FileStream* FileStream::open(const Path& path, unsigned flags) {
  if (!(flags & (Read | Write)))
    return nullptr;
  const char* mode;
  // Truncate counts only together with Write: Read | Truncate still opens "rb" and leaves the
  // contents alone.
  if (!(flags & Write))
    mode = "rb";
  else if (flags & Truncate)
    mode = (flags & Read) ? "wb+" : "wb";
  else
    mode = "rb+";
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (!file) {
    Log::error("Failed to open file %s: %s", path.c_str(), std::strerror(errno));
    return nullptr;
  }
  return new FileStream(file, flags, path);
}

std::uint32_t FileStream::getSize() const {
  if (!file)
    return 0;
  // Written bytes still in the buffer count too.
  if (flags & Write)
    std::fflush(file);
  struct stat status;
  if (::fstat(fileno(file), &status) != 0 || status.st_size < 0)
    return 0;
  return status.st_size > off_t(UINT32_MAX) ? UINT32_MAX : std::uint32_t(status.st_size);
}

}  // namespace kesh
