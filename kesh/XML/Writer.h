#pragma once

#include <kesh/Color.h>
#include <kesh/Ptr.h>
#include <kesh/Vector.h>

#include <deque>
#include <string>

namespace kesh {
class Stream;
class TextStream;
}  // namespace kesh

namespace kesh::XML {

// Prints nested elements with attributes, one blank of indentation per
// level, after the declaration for version 1.0 and encoding ISO-8859-1.
// Text is written byte for byte as ISO-8859-1, so what the reader gets back
// is what was written. Attribute values escape '&', '<', '>', '"' and the
// tab, line feed and carriage return as character references, and so the
// bytes 0x80 to 0x9F that carry a character (kesh/TextEncoding.h: 0x80 is
// "&#8364;", the euro sign); the other control bytes below 32, which an
// XML document cannot hold at all, are written as '?'.
class Writer {
public:
  Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  virtual ~Writer();

  // Starts a new document on stream (not owned; null detaches). Any
  // element left open by an earlier document is forgotten.
  void setStream(Stream* stream);

  // Throws Exception "No stream to write to" without a stream.
  void beginElement(const std::string& name);
  // Throws Exception "No element to end" when none is open.
  void endElement();

  // Only between beginElement and the element's first child or end;
  // otherwise throws Exception "Attribute added outside element".
  // Floating-point values are printed with "%f" (six decimals).
  void addAttribute(const std::string& name, int value);
  void addAttribute(const std::string& name, unsigned value);
  void addAttribute(const std::string& name, float value);
  void addAttribute(const std::string& name, double value);
  void addAttribute(const std::string& name, const std::string& value);
  void addAttribute(const std::string& name, const char* value);
  void addAttributes(const Vector2& vector);   // "x", "y"
  void addAttributes(const Vector3& vector);   // "x", "y", "z"
  void addAttributes(const ColorRGBA& color);  // "r", "g", "b", "a"

private:
  void closeStartTag();
  void beginAttribute();

  std::deque<std::string> elements;
  Ptr<TextStream> stream;
  bool tagClosed = true;
  bool bareTag = true;
};

}  // namespace kesh::XML
