#include <kesh/XML/Reader.h>

#include <kesh/Exception.h>
#include <kesh/Format.h>
#include <kesh/Log.h>
#include <kesh/Stream.h>
#include <kesh/TextEncoding.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <exception>
#include <expat.h>

namespace kesh::XML {

namespace {

constexpr std::size_t MIN_BLOCK = 65536;
constexpr std::size_t MAX_BLOCK = std::size_t(16) << 20;

// What is left of a stream that knows its size; 0 when it does not.
std::size_t remainingBytes(const Stream& stream) {
  if (!stream.isSeekable())
    return 0;
  const std::size_t size = stream.getSize(), position = stream.getPosition();
  return size > position ? size - position : 0;
}

// expat hands out UTF-8; the documents are ISO-8859-1, so every character
// up to 255 maps back to its byte, and the few above it that text bytes
// carry (kesh/TextEncoding.h: the euro sign...) to theirs. Anything else
// becomes '?'.
void toLatin1(const XML_Char* text, std::string& result) {
  // Most text is ASCII: copy it whole. The check runs eight bytes a step.
  const std::size_t length = std::strlen(text);
  std::size_t ascii = 0;
  for (std::uint64_t word; ascii + 8 <= length; ascii += 8) {
    std::memcpy(&word, text + ascii, 8);
    if (word & 0x8080808080808080u)
      break;
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text) + ascii;
  while (*p && *p < 0x80)
    p++;
  result.assign(text, std::size_t(reinterpret_cast<const XML_Char*>(p) - text));
  while (*p) {
    unsigned char lead = *p;
    if (lead < 0x80) {
      result += char(lead);
      p++;
      continue;
    }
    int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    unsigned code = length == 1 ? 0x100 : lead & (0x7F >> length);
    int taken = 1;
    for (; taken < length && (p[taken] & 0xC0) == 0x80; taken++)
      code = (code << 6) | (p[taken] & 0x3F);
    unsigned char byte = '?';
    if (taken == length)
      fromCodePoint(char32_t(code), byte);
    result += char(byte);
    p += taken;
  }
}

// Whether expat's UTF-8 text is this ISO-8859-1 name: byte for byte while
// both are ASCII, through a conversion otherwise.
bool isName(const XML_Char* text, std::string_view name) {
  std::size_t i = 0;
  for (; i < name.size(); i++) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::string converted;
      toLatin1(text, converted);
      return converted == name;
    }
    if (c != static_cast<unsigned char>(name[i]))
      return false;
  }
  return text[i] == '\0';
}

}  // namespace

// What the expat handlers need; lives on read()'s stack.
struct Reader::Callbacks {
  Reader* reader;
  XML_Parser parser;
  bool stopped = false;
  std::exception_ptr exception;

  void stop() {
    stopped = true;
    XML_StopParser(parser, XML_FALSE);
  }

  // A handler's exception, with where it was thrown.
  void keep(std::exception_ptr thrown) {
    exception = thrown;
    if (!reader->fileName.empty())
      reader->throwPlace = reader->where();
    stop();
  }

  // Exceptions must not cross expat's C frames: keep one, stop, and let
  // read() rethrow it once the parser is gone.
  static void XMLCALL begin(void* data, const XML_Char* name, const XML_Char** list) {
    Callbacks& self = *static_cast<Callbacks*>(data);
    // expat may still deliver events after a stop; the reader has ended.
    if (self.stopped)
      return;
    Reader& reader = *self.reader;
    if (reader.skipDepth) {
      reader.skipDepth++;
      return;
    }
    try {
      // The attributes stay where expat has them, which lasts as long as
      // this call: a value is converted only when it is asked for. The
      // list is refilled, so many small elements cost no allocation.
      std::size_t count = 0;
      for (int i = 0; list[i] && list[i + 1]; i += 2, count++) {
        if (count == reader.attributes.size())
          reader.attributes.emplace_back();
        Attribute& attribute = reader.attributes[count];
        attribute.name = list[i];
        attribute.value = list[i + 1];
        attribute.converted = false;
        attribute.asked = false;
      }
      reader.attributeCount = count;
      reader.beginning = true;
      toLatin1(name, reader.elementName);
      const bool go = reader.onBeginElement(reader.elementName);
      reader.beginning = false;
      if (!go)
        self.stop();
      else if (reader.reportsUnknown && !reader.skipDepth) {
        for (std::size_t i = 0; i < count; i++) {
          if (!reader.attributes[i].asked) {
            reader.reportUnknownAttributes();
            break;
          }
        }
      }
    } catch (...) {
      reader.beginning = false;
      self.keep(std::current_exception());
    }
  }

  static void XMLCALL end(void* data, const XML_Char* name) {
    Callbacks& self = *static_cast<Callbacks*>(data);
    if (self.stopped)
      return;
    if (self.reader->skipDepth) {
      self.reader->skipDepth--;
      return;
    }
    try {
      toLatin1(name, self.reader->elementName);
      if (!self.reader->onEndElement(self.reader->elementName))
        self.stop();
    } catch (...) {
      self.keep(std::current_exception());
    }
  }
};

Reader::Reader() = default;

Reader::~Reader() = default;

bool Reader::read(Stream& stream) {
  XML_Parser created = XML_ParserCreate(nullptr);
  if (!created) {
    Log::error("Failed to create XML parser");
    return false;
  }
  Callbacks callbacks{this, created, false, {}};
  XML_SetUserData(created, &callbacks);
  XML_SetElementHandler(created, &Callbacks::begin, &Callbacks::end);

  // Restores the reader for the next document however this one ends.
  struct Cleanup {
    Reader& reader;
    XML_Parser parser;
    ~Cleanup() {
      XML_ParserFree(parser);
      reader.parser = nullptr;
      reader.attributeCount = 0;
      reader.beginning = false;
      reader.skipDepth = 0;
      reader.fileName.clear();
    }
  } cleanup{*this, created};
  attributeCount = 0;
  beginning = false;
  skipDepth = 0;
  fileName = stream.getFileName();
  throwPlace.clear();
  parser = created;

  // The stream reads straight into the parser's own buffer: no block of
  // ours to copy from, and the parser need not keep a copy of each block.
  // A block the parser is not told is the last costs it about one more
  // pass over its bytes (it keeps its place in the text for messages): a
  // stream that knows its size is read in one block, up to a bound, and
  // that block is the last.
  const std::size_t remaining = remainingBytes(stream);
  const std::size_t block = std::clamp(remaining, MIN_BLOCK, MAX_BLOCK);
  bool first = true;
  for (;;) {
    void* buffer = XML_GetBuffer(created, int(block));
    if (!buffer) {
      Log::error("Failed to parse XML: %s", XML_ErrorString(XML_GetErrorCode(created)));
      return false;
    }
    const std::size_t count = stream.read(buffer, block);
    if (first && count == 0)
      return true;
    // Otherwise the final call also comes after a block that merely
    // filled the buffer, so a document cut short is never taken as
    // complete.
    const bool final = count == 0 || stream.isEOF() || (first && remaining != 0 && count == remaining);
    if (XML_ParseBuffer(created, int(count), final) == XML_STATUS_ERROR) {
      if (callbacks.exception)
        std::rethrow_exception(callbacks.exception);
      Log::error("Failed to parse XML: %s%s", XML_ErrorString(XML_GetErrorCode(created)),
                 fileName.empty() ? "" : where().c_str());
      return false;
    }
    if (final)
      return true;
    first = false;
  }
}

std::string Reader::where() const {
  if (!parser)
    return std::string();
  const unsigned long line = XML_GetCurrentLineNumber(static_cast<XML_Parser>(parser));
  return fileName.empty() ? format(" (line %lu)", line) : format(" (%s:%lu)", fileName.c_str(), line);
}

void Reader::skipElement() {
  if (beginning)
    skipDepth = 1;
}

void Reader::reportUnknownAttributes() const {
  std::string names;
  std::size_t count = 0;
  for (std::size_t i = 0; i < attributeCount; i++) {
    if (attributes[i].asked)
      continue;
    std::string name;
    toLatin1(attributes[i].name, name);
    names += (count++ ? ", " : "") + name;
  }
  if (count)
    Log::warning("Unknown attribute%s %s of %s ignored%s", count > 1 ? "s" : "", names.c_str(), elementName.c_str(),
                 where().c_str());
}

const std::string* Reader::findAttribute(std::string_view name) const {
  if (!beginning)
    throw Exception("Cannot read attributes outside of an element");
  for (std::size_t i = 0; i < attributeCount; i++) {
    Attribute& attribute = attributes[i];
    if (!isName(attribute.name, name))
      continue;
    attribute.asked = true;
    if (!attribute.converted) {
      toLatin1(attribute.value, attribute.text);
      attribute.converted = true;
    }
    return &attribute.text;
  }
  return nullptr;
}

std::string Reader::readString(std::string_view name, const std::string& defaultValue) const {
  const std::string* value = findAttribute(name);
  return value ? *value : defaultValue;
}

namespace {

// strtol with base 0; false when the text holds no number. Out-of-range
// values come back clamped to the long range.
bool parseLong(const std::string& text, long& result) {
  char* end = nullptr;
  errno = 0;
  result = std::strtol(text.c_str(), &end, 0);
  return end != text.c_str();
}

}  // namespace

int Reader::readInteger(std::string_view name) const {
  const std::string* value = findAttribute(name);
  long result;
  if (!value || !parseLong(*value, result))
    return 0;
  if (result > INT_MAX)
    return INT_MAX;
  if (result < INT_MIN)
    return INT_MIN;
  return int(result);
}

float Reader::readFloat(std::string_view name, float defaultValue) const {
  const std::string* value = findAttribute(name);
  if (!value)
    return defaultValue;
  const char* end = nullptr;
  double result = parseDouble(value->c_str(), value->c_str() + value->size(), &end);
  if (end == value->c_str())
    return defaultValue;
  // Narrowing a double beyond the float range is undefined; say infinity.
  if (result > double(FLT_MAX))
    return HUGE_VALF;
  if (result < -double(FLT_MAX))
    return -HUGE_VALF;
  return float(result);
}

bool Reader::readBoolean(std::string_view name, bool defaultValue) const {
  const std::string* value = findAttribute(name);
  long result;
  if (!value || !parseLong(*value, result))
    return defaultValue;
  return result != 0;
}

void Reader::readVector2(Vector2& vector) const {
  vector.x = readFloat("x");
  vector.y = readFloat("y");
}

void Reader::readVector3(Vector3& vector) const {
  vector.x = readFloat("x");
  vector.y = readFloat("y");
  vector.z = readFloat("z");
}

void Reader::readColor(ColorRGBA& color) const {
  color.r = readFloat("r", color.r);
  color.g = readFloat("g", color.g);
  color.b = readFloat("b", color.b);
  color.a = readFloat("a", color.a);
}

}  // namespace kesh::XML
