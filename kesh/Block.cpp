/*
 * Constructors and assignment all allocate through resize(), so rounding and failure work alike.
 */
#include <kesh/Block.h>

#include <kesh/Exception.h>

#include <cstdlib>
#include <cstring>

namespace kesh {

Block::Block(std::uint32_t size, std::uint32_t granularity) : granularity(granularity) {
  resize(size);
}

Block::Block(const Block& source) : granularity(source.granularity) {
  *this = source;
}

Block& Block::operator=(const Block& source) {
  if (this == &source)
    return *this;
  // Rounds by this block's own granularity, so the size can exceed the source's.
  resize(source.size);
  if (source.size)
    std::memcpy(data, source.data, source.size);
  return *this;
}

Block::~Block() {
  std::free(data);
}

void Block::resize(std::uint32_t newSize) {
  if (newSize == 0) {
    std::free(data);
    data = nullptr;
    size = 0;
    return;
  }
  // 64 bits keep the round-up from wrapping; 10 at granularity 8 gives 17 / 8 * 8 = 16.
  std::uint64_t rounded = newSize;
  if (granularity)
    rounded = (rounded + granularity - 1) / granularity * granularity;
  if (rounded > UINT32_MAX)
    throw Exception("Failed to reallocate memory block");
  // A failed realloc leaves the old buffer allocated, so data changes only after the check.
  void* grown = std::realloc(data, std::size_t(rounded));
  if (!grown)
    throw Exception("Failed to reallocate memory block");
  data = static_cast<std::uint8_t*>(grown);
  size = std::uint32_t(rounded);
}

}  // namespace kesh
