#include <kesh/XML/Writer.h>

#include <kesh/Exception.h>
#include <kesh/TextEncoding.h>
#include <kesh/TextStream.h>

#include <string>

namespace kesh::XML {

namespace {

// Makes a value safe inside double quotes and keeps it byte for byte:
// markup characters become entities, and tab, line feed and carriage
// return become character references because a reader turns them into
// blanks otherwise. Bytes 0x80 to 0x9F that carry a character (the euro
// sign: kesh/TextEncoding.h) become references to that character, which
// any reader of ISO-8859-1 shows as it is meant. The other control bytes
// cannot appear in an XML document in any form.
std::string escape(const std::string& value) {
  std::string result;
  result.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '&': result += "&amp;"; break;
      case '<': result += "&lt;"; break;
      case '>': result += "&gt;"; break;
      case '"': result += "&quot;"; break;
      case '\t': result += "&#9;"; break;
      case '\n': result += "&#10;"; break;
      case '\r': result += "&#13;"; break;
      default:
        if ((unsigned char)c < 32) {
          result += '?';
        } else if (const char32_t code = toCodePoint((unsigned char)c); code > 0xFF) {
          result += "&#" + std::to_string(unsigned(code)) + ";";
        } else {
          result += c;
        }
        break;
    }
  }
  return result;
}

}  // namespace

Writer::Writer() = default;

Writer::~Writer() = default;

void Writer::setStream(Stream* target) {
  stream.reset(target ? new TextStream(target, false) : nullptr);
  elements.clear();
  tagClosed = true;
  bareTag = true;
}

void Writer::closeStartTag() {
  if (tagClosed)
    return;
  stream->writeString(bareTag ? ">\n" : " >\n");
  tagClosed = true;
  bareTag = true;
}

void Writer::beginElement(const std::string& name) {
  if (!stream)
    throw Exception("No stream to write to");
  if (elements.empty())
    stream->writeString("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n");
  else
    closeStartTag();
  stream->writeString(std::string(elements.size(), ' '));
  stream->writeString("<" + name);
  elements.push_back(name);
  tagClosed = false;
  bareTag = true;
}

void Writer::endElement() {
  if (elements.empty())
    throw Exception("No element to end");
  if (tagClosed) {
    stream->writeString(std::string(elements.size() - 1, ' '));
    stream->writeString("</" + elements.back() + ">\n");
  } else {
    stream->writeString(bareTag ? "/>\n" : " />\n");
    tagClosed = true;
  }
  elements.pop_back();
}

void Writer::beginAttribute() {
  if (tagClosed)
    throw Exception("Attribute added outside element");
  bareTag = false;
}

void Writer::addAttribute(const std::string& name, int value) {
  beginAttribute();
  stream->printf(" %s=\"%i\"", name.c_str(), value);
}

void Writer::addAttribute(const std::string& name, unsigned value) {
  beginAttribute();
  stream->printf(" %s=\"%u\"", name.c_str(), value);
}

void Writer::addAttribute(const std::string& name, float value) {
  addAttribute(name, double(value));
}

void Writer::addAttribute(const std::string& name, double value) {
  beginAttribute();
  stream->printf(" %s=\"%f\"", name.c_str(), value);
}

void Writer::addAttribute(const std::string& name, const std::string& value) {
  beginAttribute();
  // Not through printf: a formatted write stops at 65535 characters, and
  // a value cut there would lose its closing quote.
  stream->writeString(" " + name + "=\"" + escape(value) + "\"");
}

void Writer::addAttribute(const std::string& name, const char* value) {
  addAttribute(name, std::string(value ? value : ""));
}

void Writer::addAttributes(const Vector2& vector) {
  addAttribute("x", vector.x);
  addAttribute("y", vector.y);
}

void Writer::addAttributes(const Vector3& vector) {
  addAttribute("x", vector.x);
  addAttribute("y", vector.y);
  addAttribute("z", vector.z);
}

void Writer::addAttributes(const ColorRGBA& color) {
  addAttribute("r", color.r);
  addAttribute("g", color.g);
  addAttribute("b", color.b);
  addAttribute("a", color.a);
}

}  // namespace kesh::XML
