#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kesh {

// A byte stream: all file input and output goes through one. The creator
// owns a stream (Ptr<Stream> or a plain value). Read and write errors are
// not reported; callers see short counts.
class Stream {
public:
  // Open flags, a bit set.
  enum Flags : unsigned { Read = 1, Write = 2, Truncate = 4 };

  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  virtual ~Stream() = default;

  // Bytes read; 0 at the end or on failure.
  virtual std::size_t read(void* data, std::size_t size) = 0;
  // Bytes written.
  virtual std::size_t write(const void* data, std::size_t size) = 0;
  virtual void flush() = 0;
  virtual bool isEOF() const = 0;
  virtual bool isReadable() const = 0;
  virtual bool isWritable() const = 0;
  virtual bool isSeekable() const = 0;
  // Sizes and positions are in bytes and saturate at 0xFFFFFFFF.
  virtual std::uint32_t getSize() const = 0;
  virtual std::uint32_t getPosition() const = 0;
  virtual bool setPosition(std::uint32_t position) = 0;
  // The file behind the stream as it was opened, for messages that name
  // where a fault lies; empty for a stream of no file.
  virtual std::string getFileName() const { return std::string(); }
};

}  // namespace kesh
