/*
 * Drives the XML writer through short scripts of calls and checks the bytes it produces, then
 * reads some of them back with the XML reader to see that values survive. The helper write() runs
 * a script against a memory stream and returns the text, so most tests only supply calls and an
 * expected string. A stream must be set before the first element, attributes must follow their own
 * beginElement() before any child or end, and each endElement() needs an open element; the misuse
 * test checks that breaking this order throws.
 */
#include <kesh/Exception.h>
#include <kesh/MemoryStream.h>
#include <kesh/XML/Reader.h>
#include <kesh/XML/Writer.h>

#include <gtest/gtest.h>

#include <functional>

using namespace kesh;

namespace {

// Every document starts with this line, so expected texts are written without it and have it put
// in front.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n";

// The stream is declared before the writer and so outlives it, as the writer keeps using it
// between calls. If `body` throws, the exception passes through to the caller, which the misuse
// test relies on.
std::string write(const std::function<void(XML::Writer&)>& body) {
  MemoryStream stream;
  XML::Writer writer;
  writer.setStream(&stream);
  body(writer);
  writer.setStream(nullptr);
  return std::string(stream.getBytes());
}

// Returns a text of its own when nothing is thrown, so a missing exception shows up as a mismatch
// in the comparison. Other exception types are not caught.
std::string exceptionText(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.what();
  }
  return "no exception";
}

// Reads back the attribute "v" of every element.
class ValueReader : public XML::Reader {
public:
  // One entry for each element, in the order of the start tags.
  std::vector<std::string> values;

protected:
  bool onBeginElement(const std::string&) override {
    values.push_back(readString("v"));
    return true;
  }
  bool onEndElement(const std::string&) override { return true; }
};

}  // namespace

// `name` becomes the suffix of the test's name; `text` is the expected output after the
// declaration.
struct LayoutCase {
  const char* name;
  std::function<void(XML::Writer&)> body;
  std::string text;
};

// These rows pin the exact layout: one space of indentation per level, a line break after each
// tag, and a space before the closing "/>" or ">" only when the element has attributes. An element
// without children collapses into a single tag. Floating-point values get six decimals.
const LayoutCase kLayouts[] = {
    {"bareEmptyElement", [](XML::Writer& w) { w.beginElement("a"); w.endElement(); }, "<a/>\n"},
    {"emptyElementWithAttribute",
     [](XML::Writer& w) {
       w.beginElement("a");
       w.addAttribute("x", 1);
       w.endElement();
     },
     "<a x=\"1\" />\n"},
    {"rootWithChild",
     [](XML::Writer& w) {
       w.beginElement("mesh");
       w.addAttribute("version", 1);
       w.beginElement("vertex");
       w.addAttributes(Vector3(1, 2.5f, -3));
       w.endElement();
       w.endElement();
     },
     "<mesh version=\"1\" >\n <vertex x=\"1.000000\" y=\"2.500000\" z=\"-3.000000\" />\n</mesh>\n"},
    {"nestedThreeDeep",
     [](XML::Writer& w) {
       w.beginElement("a");
       w.beginElement("b");
       w.beginElement("c");
       w.endElement();
       w.beginElement("d");
       w.addAttribute("k", "v");
       // The child forces the start tag of "d" to be finished with ">" instead of "/>", so "d"
       // later needs an end tag on a line of its own.
       w.beginElement("e");
       w.endElement();
       w.endElement();
       w.endElement();
       w.endElement();
     },
     "<a>\n <b>\n  <c/>\n  <d k=\"v\" >\n   <e/>\n  </d>\n </b>\n</a>\n"},
    {"everyValueType",
     [](XML::Writer& w) {
       w.beginElement("t");
       w.addAttribute("i", -5);
       // The largest 32-bit unsigned value; written as a signed number it would come out as -1.
       w.addAttribute("u", 4294967295u);
       w.addAttribute("f", 0.5f);
       w.addAttribute("d", 1e10);
       w.addAttribute("s", std::string("text"));
       w.addAttributes(Vector2(1, 2));
       w.addAttributes(ColorRGBA(0.25f, 0.5f, 0.75f, 1));
       w.endElement();
     },
     "<t i=\"-5\" u=\"4294967295\" f=\"0.500000\" d=\"10000000000.000000\" s=\"text\""
     " x=\"1.000000\" y=\"2.000000\" r=\"0.250000\" g=\"0.500000\" b=\"0.750000\" a=\"1.000000\" />\n"},
};

class XMLWriterLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(XMLWriterLayout, matches) {
  EXPECT_EQ(write(GetParam().body), kDeclaration + GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(, XMLWriterLayout, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(XMLWriter, misuseThrows) {
  // In the second case "a" is still open, but its start tag was finished when "b" began, so no
  // attribute can be added to it any more. In the third case nothing is open at all.
  const std::pair<const char*, std::function<void(XML::Writer&)>> cases[] = {
      {"Attribute added outside element", [](XML::Writer& w) { w.addAttribute("x", 1); }},
      {"Attribute added outside element",
       [](XML::Writer& w) {
         w.beginElement("a");
         w.beginElement("b");
         w.endElement();
         w.addAttribute("x", 1);
       }},
      {"Attribute added outside element",
       [](XML::Writer& w) {
         w.beginElement("a");
         w.endElement();
         w.addAttribute("x", 1);
       }},
      {"No element to end", [](XML::Writer& w) { w.endElement(); }},
      {"No element to end",
       [](XML::Writer& w) {
         w.beginElement("a");
         w.endElement();
         w.endElement();
       }},
  };
  for (const auto& [message, body] : cases) {
    EXPECT_EQ(exceptionText([&] { write(body); }), message);
  }
  // This writer never gets a stream, so the very first call has to fail.
  XML::Writer detached;
  EXPECT_EQ(exceptionText([&] { detached.beginElement("a"); }), "No stream to write to");
}

// A document abandoned half way (say, by an exception) leaves nothing
// behind for the next one.
TEST(XMLWriter, setStreamStartsAFreshDocument) {
  MemoryStream first, second;
  XML::Writer writer;
  writer.setStream(&first);
  // Both elements are left open on purpose when the stream changes.
  writer.beginElement("a");
  writer.beginElement("b");
  writer.setStream(&second);
  writer.beginElement("c");
  writer.addAttribute("x", 1);
  writer.endElement();
  EXPECT_EQ(second.getBytes(), kDeclaration + "<c x=\"1\" />\n");
  // "c" was the only open element of the new document. If "a" and "b" were still counted, this
  // call would succeed, and "c" would have been indented above.
  EXPECT_THROW(writer.endElement(), Exception);
}

// Whatever a user types comes back byte for byte, and the file always
// parses: markup characters and the white space the parser would fold are
// written as references; the bytes XML cannot hold at all become '?'.
TEST(XMLWriter, stringValuesRoundTripThroughTheReader) {
  // Holds the bytes 1 to 255. Zero is left out because the value is also passed as a C string,
  // which would end there; a separate row covers it.
  std::string allBytes;
  for (int c = 1; c < 256; c++)
    allBytes += char(c);
  std::string allBytesRead = allBytes;
  // Builds the expected result: control characters below 32 become '?', except tab, line feed and
  // carriage return, which XML allows. The cast matters where char is signed, as bytes from 128 up
  // would otherwise be negative and count as below 32.
  for (char& c : allBytesRead)
    if ((unsigned char)c < 32 && c != '\t' && c != '\n' && c != '\r')
      c = '?';
  const std::pair<std::string, std::string> cases[] = {
      {"Tom & Jerry", "Tom & Jerry"},
      {"<show>", "<show>"},
      {"say \"hi\"", "say \"hi\""},
      {"&amp; stays text", "&amp; stays text"},
      {"caf\xe9", "caf\xe9"},
      {"tab\there\nline\r\nend  ", "tab\there\nline\r\nend  "},
      {"", ""},
      {std::string("a\0b\x01", 4), "a?b?"},
      {std::string(70000, 'x') + "\"", std::string(70000, 'x') + "\""},
      {allBytes, allBytesRead},
  };
  for (const auto& [value, expected] : cases) {
    // Cut to 40 characters, since one of the values is over 70000 bytes long.
    SCOPED_TRACE(value.substr(0, 40));
    std::string document = write([&](XML::Writer& w) {
      w.beginElement("show");
      w.addAttribute("v", value);
      w.beginElement("effect");
      // The same value goes through the C string overload this time, nested in the first element
      // so that both are read back in one parse.
      w.addAttribute("v", value.c_str());
      w.endElement();
      w.endElement();
    });
    MemoryStream stream(document);
    ValueReader reader;
    ASSERT_TRUE(reader.read(stream)) << document.substr(0, 200);
    // A C string ends at the first zero byte, so "a\0b\x01" is expected as just "a". Each replaced
    // byte becomes exactly one '?', so a position in `value` is valid in `expected` too. Without a
    // zero byte find() returns npos and the whole text is kept.
    std::string cString = expected.substr(0, value.find('\0'));
    EXPECT_EQ(reader.values, (std::vector<std::string>{expected, cString}));
  }
}

// Latin-1 letters are written as their own bytes; a byte that carries a
// character beyond Latin-1 (the euro sign) as a reference to it, which
// other readers of the file understand too.
TEST(XMLWriter, textBytesAreWrittenAsTheirCharacters) {
  // The byte 0x80 carries the euro sign, U+20AC, which is 8364 in decimal.
  const std::pair<std::string, std::string> cases[] = {
      {"\xe9", "\xe9"},
      {"5 \x80", "5 &#8364;"},
      {"\x84\x93\x99\x9f", "&#8222;&#8220;&#8482;&#376;"},
      // No character of its own: the byte as it is.
      {"\x81\x9d", "\x81\x9d"},
  };
  for (const auto& [value, written] : cases) {
    std::string document = write([&](XML::Writer& w) {
      w.beginElement("a");
      w.addAttribute("v", value);
      w.endElement();
    });
    EXPECT_EQ(document, kDeclaration + "<a v=\"" + written + "\" />\n");
  }
}

TEST(XMLWriter, numbersRoundTripThroughTheReader) {
  std::string document = write([](XML::Writer& w) {
    w.beginElement("n");
    // Written as a subtraction because 2147483648 does not fit an int, so the smallest value can't
    // be a plain negated literal.
    w.addAttribute("i", -2147483647 - 1);
    w.addAttribute("f", 3.25f);
    // Written as "0.100000" and so on; six decimals are enough for these values to read back as
    // the same floats, so the comparison below can be exact.
    w.addAttributes(ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f));
    w.endElement();
  });
  // Reads its fields inside the begin handler, the only place where the attributes are available,
  // and keeps them for the checks after the parse.
  struct NumberReader : XML::Reader {
    int i = 0;
    float f = 0;
    ColorRGBA c;
    bool onBeginElement(const std::string&) override {
      i = readInteger("i");
      f = readFloat("f");
      readColor(c);
      return true;
    }
    bool onEndElement(const std::string&) override { return true; }
  } reader;
  MemoryStream stream(document);
  ASSERT_TRUE(reader.read(stream));
  EXPECT_EQ(reader.i, -2147483647 - 1);
  EXPECT_EQ(reader.f, 3.25f);
  EXPECT_EQ(reader.c, ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f));
}
