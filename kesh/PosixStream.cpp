/*
 * Wraps a C FILE handle as a Stream, with reads and writes sharing the handle's one position and
 * buffer. Each transfer passes through switchTo, which seeks when the kind changes. The first
 * write error is kept until sync reports it; a null handle, as close leaves it, makes transfers
 * return 0.
 */
#include <kesh/PosixStream.h>

#include <kesh/Log.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace kesh {

PosixStream::PosixStream(std::FILE* file, unsigned flags) : file(file), flags(flags) {}

PosixStream::~PosixStream() {
  if (file)
    std::fclose(file);
}

void PosixStream::switchTo(Transfer next) {
  // Write, write, read seeks once, before the read.
  if (last != next && last != Transfer::NONE)
    std::fseek(file, 0, SEEK_CUR);
  last = next;
}

std::size_t PosixStream::read(void* data, std::size_t size) {
  if (!file || size == 0)
    return 0;
  switchTo(Transfer::READ);
  return std::fread(data, 1, size, file);
}

std::size_t PosixStream::write(const void* data, std::size_t size) {
  if (!file || size == 0)
    return 0;
  switchTo(Transfer::WRITE);
  std::size_t written = std::fwrite(data, 1, size, file);
  // Zero means no error, so EIO stands in when errno is 0. Buffered data may still fail later,
  // which sync picks up.
  if (written < size && !writeError)
    writeError = errno ? errno : EIO;
  return written;
}

void PosixStream::flush() {
  if (file)
    std::fflush(file);
  last = Transfer::NONE;
}

// The end shows only after a read has run past it: reading exactly 10 bytes of a 10-byte file does
// not set it yet.
bool PosixStream::isEOF() const {
  return !file || std::feof(file);
}

bool PosixStream::isReadable() const {
  return flags & Read;
}

bool PosixStream::isWritable() const {
  return flags & Write;
}

bool PosixStream::isSeekable() const {
  return true;
}

std::uint32_t PosixStream::getPosition() const {
  if (!file)
    return 0;
  long position = std::ftell(file);
  if (position < 0) {
    Log::warning("Failed to retrieve file position: %s", std::strerror(errno));
    return 0;
  }
  // Positions beyond 32 bits are capped, so 5000000000 is reported as 4294967295.
  return position > long(UINT32_MAX) ? UINT32_MAX : std::uint32_t(position);
}

bool PosixStream::setPosition(std::uint32_t position) {
  if (!isSeekable())
    return false;
  // A seek ends a run of either kind.
  last = Transfer::NONE;
  if (!file || std::fseek(file, long(position), SEEK_SET) != 0) {
    Log::warning("Failed to set file position: %s", std::strerror(file ? errno : EBADF));
    return false;
  }
  return true;
}

bool PosixStream::sync() {
  if (!file) {
    errno = EBADF;
    return false;
  }
  // The buffer must reach the kernel before fsync, which covers only what the kernel has. Since
  // writeError is not reset, one failure makes every later sync return false.
  if (std::fflush(file) != 0 && !writeError)
    writeError = errno ? errno : EIO;
  // Catches a failure during flush(), which ignores the result of fflush but leaves the handle's
  // error mark set.
  if (std::ferror(file) && !writeError)
    writeError = EIO;
  if (::fsync(fileno(file)) != 0 && !writeError)
    writeError = errno;
  errno = writeError;
  return writeError == 0;
}

bool PosixStream::close() {
  if (!file)
    return true;
  bool good = std::fclose(file) == 0;
  // fclose gives up the handle even when it fails, so the pointer is cleared either way and the
  // destructor does not close it again.
  file = nullptr;
  return good;
}

}  // namespace kesh
