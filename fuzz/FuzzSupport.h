#pragma once

// What every fuzz target shares: a log that keeps quiet (errors are the
// expected outcome of most inputs) and a stream over the input bytes.

#include <kesh/Log.h>
#include <kesh/Stream.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace fuzz {

class QuietLog : public kesh::Log {
public:
  void write(Level, const std::string&) override {}
};

// Reads from a byte range, at most `chunk` bytes per read (to show that
// readers cope with short reads); writes append to `written`.
class BytesStream : public kesh::Stream {
public:
  BytesStream(const std::uint8_t* data, std::size_t size, std::size_t chunk = SIZE_MAX)
      : data(data), size(size), chunk(chunk ? chunk : 1) {}
  std::size_t read(void* target, std::size_t count) override {
    std::size_t n = std::min({count, chunk, size - position});
    std::memcpy(target, data + position, n);
    position += n;
    return n;
  }
  std::size_t write(const void* source, std::size_t count) override {
    written.append(static_cast<const char*>(source), count);
    return count;
  }
  void flush() override {}
  bool isEOF() const override { return position == size; }
  bool isReadable() const override { return true; }
  bool isWritable() const override { return true; }
  bool isSeekable() const override { return false; }
  std::uint32_t getSize() const override { return std::uint32_t(size); }
  std::uint32_t getPosition() const override { return std::uint32_t(position); }
  bool setPosition(std::uint32_t) override { return false; }

  std::string written;

private:
  const std::uint8_t* data;
  std::size_t size;
  std::size_t chunk;
  std::size_t position = 0;
};

}  // namespace fuzz
