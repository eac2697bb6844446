#pragma once

#include <kesh/Color.h>
#include <kesh/Vector.h>

#include <string>
#include <string_view>
#include <vector>

namespace kesh {
class Stream;
}

namespace kesh::XML {

// An event-driven XML reader: each start and end tag is handed to the
// subclass, which pulls typed attribute values while its onBeginElement
// runs. Character data, comments and processing instructions are skipped.
// Names and values arrive as ISO-8859-1 bytes, the encoding the writer
// declares; a character above 255 reads as '?'.
class Reader {
public:
  Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  virtual ~Reader();

  // Parses one document. An empty stream is accepted without any call.
  // Malformed input (also a document cut short) logs "Failed to parse
  // XML: %s" with the parser's text (followed by where() when the stream
  // names its file) and gives false; a handler that
  // returns false ends the parse the same way with "parsing aborted". An
  // exception thrown by a handler ends the parse and passes through.
  //
  // A resource codec (XML::Codec<T>) calls it from its own read, which
  // catches what passes through.
  [[nodiscard]] bool read(Stream& stream);

  // The accessors below read the attributes of the element being begun,
  // and only while its onBeginElement runs. Names compare exactly. Called
  // at any other time they throw Exception "Cannot read attributes outside
  // of an element".

  // The attribute's text where the reader keeps it, valid until
  // onBeginElement returns; null when absent. Reads a value without
  // copying it further.
  const std::string* findAttribute(std::string_view name) const;
  std::string readString(std::string_view name, const std::string& defaultValue = std::string()) const;
  // Base 0 (0x1F is 31, 010 is 8); 0 when absent or not a number; values
  // beyond the int range are clamped.
  int readInteger(std::string_view name) const;
  // defaultValue when absent or not a number; magnitudes beyond the float
  // range become infinities.
  float readFloat(std::string_view name, float defaultValue = 0.f) const;
  // True for a non-zero number ("true" is not a number: defaultValue).
  bool readBoolean(std::string_view name, bool defaultValue = false) const;
  // "x", "y" (and "z"), each defaulting to 0.
  void readVector2(Vector2& vector) const;
  void readVector3(Vector3& vector) const;
  // "r", "g", "b", "a", each defaulting to the color's current component.
  void readColor(ColorRGBA& color) const;

protected:
  // False aborts the parse.
  virtual bool onBeginElement(const std::string& name) = 0;
  virtual bool onEndElement(const std::string& name) = 0;

  // Where the tag being handled stands, for messages: " (PATH:LINE)" when
  // the stream names its file, " (line LINE)" otherwise; empty outside a
  // parse. Lines count from 1.
  std::string where() const;
  // Where the handler stood whose exception ended the last read(): where()
  // at the throw when the stream names its file, else empty (also when no
  // handler threw). Kept after read() has passed the exception on, so that
  // the caller that catches it can say where.
  const std::string& getThrowPlace() const { return throwPlace; }

  // With reporting on, an attribute that onBeginElement never asked for
  // (through findAttribute or the read functions) is unknown: once the
  // handler returns true, one warning names them all, "Unknown attribute
  // %s of %s ignored" or "Unknown attributes %s, %s of %s ignored",
  // followed by where(). The element still reads. Off by default.
  void setReportsUnknownAttributes(bool reports) { reportsUnknown = reports; }
  // Called from onBeginElement: this element and all it holds reach no
  // handler (not even this element's onEndElement), and its attributes
  // are not reported. Says nothing itself: the caller warns as it sees fit.
  void skipElement();

private:
  struct Callbacks;
  // One attribute of the element being begun: expat's own text, and its
  // ISO-8859-1 form once asked for.
  struct Attribute {
    const char* name = nullptr;
    const char* value = nullptr;
    std::string text;
    bool converted = false;
    bool asked = false;  // found by findAttribute during this element
  };

  // The warning of setReportsUnknownAttributes, after onBeginElement.
  void reportUnknownAttributes() const;

  // Entries past attributeCount are spare, kept for reuse.
  mutable std::vector<Attribute> attributes;
  std::size_t attributeCount = 0;
  bool beginning = false;  // while onBeginElement runs
  bool reportsUnknown = false;
  // Open elements inside a skipped one, that one included; 0 when none.
  unsigned long skipDepth = 0;
  std::string fileName;  // of the stream being read
  std::string throwPlace;
  std::string elementName;
  void* parser = nullptr;  // the expat parser while a document is read
};

}  // namespace kesh::XML
