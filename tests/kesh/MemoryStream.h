#pragma once

#include <kesh/Stream.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace test {

// A stream over a string. chunk limits how many bytes one read hands out,
// to show that readers cope with short reads; destroyed, when set, turns
// true in the destructor.
class MemoryStream : public kesh::Stream {
public:
  explicit MemoryStream(std::string bytes = std::string(), std::size_t chunk = SIZE_MAX)
      : bytes(std::move(bytes)), chunk(chunk) {}
  ~MemoryStream() override {
    if (destroyed)
      *destroyed = true;
  }

  std::size_t read(void* data, std::size_t size) override {
    std::size_t count = std::min({size, chunk, bytes.size() - position});
    std::memcpy(data, bytes.data() + position, count);
    position += count;
    if (count < size && position == bytes.size())
      eof = true;
    return count;
  }
  std::size_t write(const void* data, std::size_t size) override {
    bytes.replace(position, std::min(size, bytes.size() - position),
                  static_cast<const char*>(data), size);
    position += size;
    return size;
  }
  void flush() override {}
  bool isEOF() const override { return eof; }
  bool isReadable() const override { return true; }
  bool isWritable() const override { return true; }
  bool isSeekable() const override { return true; }
  std::uint32_t getSize() const override { return std::uint32_t(bytes.size()); }
  std::uint32_t getPosition() const override { return std::uint32_t(position); }
  bool setPosition(std::uint32_t p) override {
    if (p > bytes.size())
      return false;
    position = p;
    eof = false;
    return true;
  }

  std::string bytes;
  std::size_t chunk;
  std::size_t position = 0;
  bool eof = false;
  bool* destroyed = nullptr;
};

}  // namespace test
