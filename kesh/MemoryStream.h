#pragma once

#include <kesh/Stream.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace kesh {

// A stream over bytes in memory, handed to codecs in place of a file by
// tests, fuzz targets and benchmarks.
//
// It owns its bytes or borrows them:
// - Owned (the constructor): readable, writable and seekable, like a file
//   opened with Read | Write. A write replaces the bytes at the position and
//   grows the buffer past its end; setPosition(0) then reads it all back.
// - Borrowed (view()): reads the caller's memory in place, without a copy.
//   The caller keeps that memory alive and unchanged for as long as the
//   stream exists. Read only: write() stores nothing and returns 0.
//
// getSize() is the number of bytes held, not what is left after the
// position (saturating at 0xFFFFFFFF, as every Stream size does). The
// position runs from 0 to getSize(); setPosition() refuses anything beyond,
// which leaves the position as it was. isEOF() turns true, as a file's
// end-of-file indicator does, once a read stopped at the end with less than
// it asked for; reading exactly up to the end does not set it, and
// setPosition() clears it.
//
// chunk caps the bytes one read() hands out, so that a test or a fuzz
// target can show a reader coping with short reads that are not the end.
// The operations are virtual as in every Stream: a test derives from this
// to fail or throw in one of them.
class MemoryStream : public Stream {
public:
  // Owns bytes, moved in (their capacity too), at position 0. Throws
  // Exception for a chunk of 0, which would never hand out a byte.
  explicit MemoryStream(std::string bytes = std::string(), std::size_t chunk = SIZE_MAX);
  // Borrows the size bytes at data; see above for their lifetime.
  static MemoryStream view(const void* data, std::size_t size, std::size_t chunk = SIZE_MAX);

  std::size_t read(void* data, std::size_t size) override;
  std::size_t write(const void* data, std::size_t size) override;
  void flush() override;
  bool isEOF() const override;
  bool isReadable() const override;
  bool isWritable() const override;
  bool isSeekable() const override;
  std::uint32_t getSize() const override;
  std::uint32_t getPosition() const override;
  bool setPosition(std::uint32_t position) override;

  // All the bytes held, whatever the position: the owned buffer, or the
  // borrowed memory itself. Valid until the next write or the stream's end.
  std::string_view getBytes() const { return bytes; }

private:
  struct Borrowed {};
  MemoryStream(Borrowed, std::string_view bytes, std::size_t chunk);

  std::string owned;
  // What reads see: owned, or the borrowed memory. A write refreshes it.
  std::string_view bytes;
  bool borrowing;
  std::size_t chunk;
  std::size_t position = 0;
  bool eof = false;
};

}  // namespace kesh
