#pragma once

#include <kesh/Stream.h>

#include <string>

namespace kesh {

// Adds formatted text and lines to another stream. The Stream operations
// forward to the wrapped stream unchanged. Deletes the wrapped stream on
// destruction only when constructed with owned = true.
class TextStream : public Stream {
public:
  explicit TextStream(Stream* stream, bool owned = false);
  ~TextStream() override;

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
  std::string getFileName() const override { return stream->getFileName(); }

  // Formats (at most 65535 characters) and writes; bytes written.
  std::size_t printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  std::size_t writeString(const std::string& text);
  // Reads up to count bytes; text holds exactly the bytes read.
  std::size_t readString(std::string& text, std::size_t count);
  // The formatted text and a line feed (byte 10 only); false when either
  // was written short.
  bool writeLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Up to and consuming a line feed, which is not stored (a carriage
  // return before it stays). At the end of input: the bytes gathered so
  // far, or false when there were none.
  bool readLine(std::string& text);

  Stream* getStream() const { return stream; }

private:
  Stream* stream;
  bool owned;
};

}  // namespace kesh
