#include <kesh/GzipStream.h>

#include <kesh/Log.h>

#include <algorithm>
#include <climits>
#include <vector>
#include <zlib.h>

namespace kesh {

namespace {

gzFile handle(void* file) {
  return static_cast<gzFile>(file);
}

const char* errorText(void* file) {
  int code = Z_OK;
  const char* text = gzerror(handle(file), &code);
  return text && *text ? text : "unknown error";
}

}  // namespace

GzipStream::GzipStream(void* file, const Path& path) : file(file), flags(Read), path(path) {}

GzipStream* GzipStream::open(const Path& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file)
    return nullptr;
  return new GzipStream(file, path);
}

GzipStream::~GzipStream() {
  gzclose(handle(file));
}

std::size_t GzipStream::read(void* data, std::size_t size) {
  if (!isReadable())
    return 0;
  std::size_t total = 0;
  // gzread takes an unsigned count and reports through an int.
  while (total < size) {
    unsigned chunk = unsigned(std::min<std::size_t>(size - total, INT_MAX));
    int count = gzread(handle(file), static_cast<char*>(data) + total, chunk);
    if (count <= 0)
      break;
    total += std::size_t(count);
    if (unsigned(count) < chunk)
      break;
  }
  return total;
}

std::size_t GzipStream::write(const void*, std::size_t) {
  return 0;
}

void GzipStream::flush() {
  // Nothing is ever written; zlib refuses to flush a reading handle.
  gzflush(handle(file), Z_SYNC_FLUSH);
}

bool GzipStream::isEOF() const {
  return (flags & Read) && gzeof(handle(file));
}

bool GzipStream::isReadable() const {
  return flags & Read;
}

bool GzipStream::isWritable() const {
  return false;
}

bool GzipStream::isSeekable() const {
  return true;
}

std::uint32_t GzipStream::getSize() const {
  if (sizeKnown)
    return size;
  // The gzip trailer holds only the last member's size modulo 4 GiB, and a
  // plain file has none: counting the decompressed bytes is the only
  // answer that matches what read() delivers.
  gzFile counter = gzopen(path.c_str(), "rb");
  if (!counter)
    return 0;
  std::vector<char> buffer(1 << 16);
  std::uint64_t total = 0;
  for (;;) {
    int count = gzread(counter, buffer.data(), unsigned(buffer.size()));
    if (count <= 0)
      break;
    total += std::uint64_t(count);
    if (total >= UINT32_MAX)
      break;
  }
  gzclose(counter);
  size = total >= UINT32_MAX ? UINT32_MAX : std::uint32_t(total);
  sizeKnown = true;
  return size;
}

std::uint32_t GzipStream::getPosition() const {
  z_off_t position = gztell(handle(file));
  if (position < 0) {
    Log::warning("Failed to retrieve file position: %s", errorText(file));
    return 0;
  }
  return position > z_off_t(UINT32_MAX) ? UINT32_MAX : std::uint32_t(position);
}

bool GzipStream::setPosition(std::uint32_t position) {
  if (gzseek(handle(file), z_off_t(position), SEEK_SET) < 0) {
    Log::warning("Failed to set file position: %s", errorText(file));
    return false;
  }
  return true;
}

}  // namespace kesh
