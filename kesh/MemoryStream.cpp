/*
 * Serves reads through a view of either the stream's own string or the caller's memory, and
 * accepts writes only for the former. Reads and writes share one position, which never passes the
 * end of the bytes.
 */
#include <kesh/MemoryStream.h>

#include <kesh/Exception.h>

#include <algorithm>
#include <cstring>

namespace kesh {

namespace {

std::size_t checkedChunk(std::size_t chunk) {
  if (chunk == 0)
    throw Exception("Memory stream chunk must be at least one byte");
  return chunk;
}

std::uint32_t saturated(std::size_t value) {
  return std::uint32_t(std::min<std::size_t>(value, UINT32_MAX));
}

}  // namespace

// The view must be taken from owned, since the parameter has been moved from; owned is declared
// first and so is ready.
MemoryStream::MemoryStream(std::string bytes, std::size_t chunk)
    : owned(std::move(bytes)), bytes(owned), borrowing(false), chunk(checkedChunk(chunk)) {}

MemoryStream::MemoryStream(Borrowed, std::string_view bytes, std::size_t chunk)
    : bytes(bytes), borrowing(true), chunk(checkedChunk(chunk)) {}

MemoryStream MemoryStream::view(const void* data, std::size_t size, std::size_t chunk) {
  return MemoryStream(Borrowed(), std::string_view(static_cast<const char*>(data), size), chunk);
}

std::size_t MemoryStream::read(void* data, std::size_t size) {
  // With 6 bytes left and a chunk of 4, a read of 10 returns 4 and leaves eof false; the next
  // returns 2 and sets it.
  const std::size_t count = std::min({size, chunk, bytes.size() - position});
  if (count > 0)
    std::memcpy(data, bytes.data() + position, count);
  position += count;
  // A short read is the end only where the bytes run out; one cut by the
  // chunk leaves more to come.
  if (count < size && position == bytes.size())
    eof = true;
  return count;
}

std::size_t MemoryStream::write(const void* data, std::size_t size) {
  if (borrowing)
    return 0;
  const char* source = static_cast<const char*>(data);
  // Overwrites what lies ahead and appends the rest: 4 bytes written at position 3 of 5 replace
  // the last 2 and leave 7.
  if (position == owned.size())
    owned.append(source, size);
  else
    owned.replace(position, std::min(size, owned.size() - position), source, size);
  // The string may have grown or moved its storage, which leaves the old view stale.
  bytes = owned;
  position += size;
  return size;
}

void MemoryStream::flush() {}

bool MemoryStream::isEOF() const {
  return eof;
}

bool MemoryStream::isReadable() const {
  return true;
}

bool MemoryStream::isWritable() const {
  return !borrowing;
}

bool MemoryStream::isSeekable() const {
  return true;
}

std::uint32_t MemoryStream::getSize() const {
  return saturated(bytes.size());
}

std::uint32_t MemoryStream::getPosition() const {
  return saturated(position);
}

bool MemoryStream::setPosition(std::uint32_t newPosition) {
  if (newPosition > bytes.size())
    return false;
  position = newPosition;
  eof = false;
  return true;
}

}  // namespace kesh
