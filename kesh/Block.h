#pragma once

#include <cstdint>

namespace kesh {

// A growable byte buffer. With a non-zero granularity every size is
// rounded up to a multiple of it.
class Block {
public:
  explicit Block(std::uint32_t size = 0, std::uint32_t granularity = 0);
  Block(const Block& source);
  Block& operator=(const Block& source);
  ~Block();

  // Keeps the leading bytes. Size 0 releases the buffer. Throws
  // "Failed to reallocate memory block" and keeps the old buffer when
  // memory runs out.
  void resize(std::uint32_t newSize);

  std::uint32_t getSize() const { return size; }
  std::uint32_t getGranularity() const { return granularity; }
  void setGranularity(std::uint32_t newGranularity) { granularity = newGranularity; }
  std::uint8_t* getData() { return data; }
  const std::uint8_t* getData() const { return data; }

private:
  std::uint32_t size = 0;
  std::uint32_t granularity = 0;
  std::uint8_t* data = nullptr;
};

}  // namespace kesh
