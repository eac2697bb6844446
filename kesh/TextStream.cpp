/*
 * Layers text formatting and line reading over a wrapped stream that does the actual transfer.
 * Formatted output is built as a string first and then written, while lines are read one byte at a
 * time. No data is buffered here between calls, so text calls and raw calls share the wrapped
 * stream's position.
 */
#include <kesh/TextStream.h>

#include <kesh/Format.h>

#include <cstdarg>

namespace kesh {

TextStream::TextStream(Stream* stream, bool owned) : stream(stream), owned(owned) {}

TextStream::~TextStream() {
  if (owned)
    delete stream;
}

std::size_t TextStream::read(void* data, std::size_t size) {
  return stream->read(data, size);
}

std::size_t TextStream::write(const void* data, std::size_t size) {
  return stream->write(data, size);
}

void TextStream::flush() {
  stream->flush();
}

bool TextStream::isEOF() const {
  return stream->isEOF();
}

bool TextStream::isReadable() const {
  return stream->isReadable();
}

bool TextStream::isWritable() const {
  return stream->isWritable();
}

bool TextStream::isSeekable() const {
  return stream->isSeekable();
}

std::uint32_t TextStream::getSize() const {
  return stream->getSize();
}

std::uint32_t TextStream::getPosition() const {
  return stream->getPosition();
}

bool TextStream::setPosition(std::uint32_t position) {
  return stream->setPosition(position);
}

std::size_t TextStream::printf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = formatArguments(format, arguments);
  va_end(arguments);
  return writeString(text);
}

std::size_t TextStream::writeString(const std::string& text) {
  if (text.empty())
    return 0;
  return stream->write(text.data(), text.size());
}

std::size_t TextStream::readString(std::string& text, std::size_t count) {
  // Sized first so the stream can fill the string in place, then cut to what arrived: asking for
  // 10 and getting 4 leaves 4.
  text.resize(count);
  std::size_t got = count ? stream->read(text.data(), count) : 0;
  text.resize(got);
  return got;
}

bool TextStream::writeLine(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = formatArguments(format, arguments);
  va_end(arguments);
  // An empty text compares 0 with 0 and passes, so a blank line still gets its line feed.
  if (writeString(text) != text.size())
    return false;
  return stream->write("\n", 1) == 1;
}

bool TextStream::readLine(std::string& text) {
  text.clear();
  // Tells a blank line from the end of input, since both leave text empty.
  bool any = false;
  char c;
  // Single bytes keep the stream just past the line feed, with nothing read ahead.
  while (stream->read(&c, 1) == 1) {
    any = true;
    if (c == '\n')
      return true;
    text += c;
  }
  return any;
}

}  // namespace kesh
