#pragma once

#include <cstdint>
#include <cstdio>

namespace tovel::sound {

// A byte range of an open file, which a decoder's library reads through
// its own I/O callbacks: positions count from `begin`, and nothing past
// `length` is read. The file stays the decoder's to close.
struct FileSlice {
  std::FILE* file;
  int64_t begin;
  int64_t length;
  int64_t position = 0;  // relative to begin

  // Up to `count` bytes at the position, which moves past them: the
  // number read, 0 at the end, -1 when the file cannot be positioned.
  int64_t read(void* data, int64_t count);
  // Moves to `offset` from the start, the position or the end (SEEK_SET,
  // SEEK_CUR, SEEK_END) and returns it; -1, the position unchanged, for a
  // place outside the slice or another `whence`.
  int64_t seek(int64_t offset, int whence);
};

}  // namespace tovel::sound
