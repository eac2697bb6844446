/*
 * Keeps a position of its own within one stretch of an open file, so that a decoder's library can
 * treat the stretch as a whole file.
 */
#include "FileSlice.h"

#include <algorithm>

namespace tovel::sound {

int64_t FileSlice::read(void* data, int64_t count) {
  count = std::min(count, length - position);
  if (count <= 0)
    return 0;
  // seek() only records the position, so the file itself is moved here.
  if (fseeko(file, begin + position, SEEK_SET) != 0)
    return -1;
  const size_t got = std::fread(data, 1, size_t(count), file);
  position += int64_t(got);
  return int64_t(got);
}

int64_t FileSlice::seek(int64_t offset, int whence) {
  int64_t target = offset;
  if (whence == SEEK_CUR)
    target += position;
  else if (whence == SEEK_END)
    target += length;
  else if (whence != SEEK_SET)
    return -1;
  if (target < 0 || target > length)
    return -1;
  position = target;
  return target;
}

}  // namespace tovel::sound
