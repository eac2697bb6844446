/*
 * Feeds small documents to the XML reader and checks the events, attribute values and log texts
 * that come out. Recorder turns the reader's two virtual handlers into a list of events plus
 * optional hooks, and since attributes can be read only while their element begins, the accessor
 * tests do their reading inside the begin hook. The helper readRoot() wraps that pattern for a
 * single root element. Failing documents are checked through a LogCapture created before the
 * parse, which compares the reader's messages word for word in nearly every case.
 */
#include <LogCapture.h>
#include <TempDir.h>

#include <kesh/Exception.h>
#include <kesh/FileStream.h>
#include <kesh/MemoryStream.h>
#include <kesh/Ptr.h>
#include <kesh/XML/Reader.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>

using namespace kesh;

namespace {

// Records every event as "+name" or "-name"; hooks run inside the handlers.
class Recorder : public XML::Reader {
public:
  // Grows over several parses; a test that reuses the reader clears it in between.
  std::vector<std::string> events;
  // An empty hook counts as success. Otherwise its result is what the handler returns to the
  // reader, so false aborts the parse.
  std::function<bool(const std::string&)> onBegin;
  std::function<bool(const std::string&)> onEnd;

  // `chunk` limits how many bytes the stream hands out at a time; the default sets no practical
  // limit.
  bool parse(const std::string& document, std::size_t chunk = SIZE_MAX) {
    MemoryStream stream(document, chunk);
    return read(stream);
  }

protected:
  bool onBeginElement(const std::string& name) override {
    // The event is recorded before the hook runs, so an element whose hook fails or throws is
    // still in the list.
    events.push_back("+" + name);
    return onBegin ? onBegin(name) : true;
  }
  bool onEndElement(const std::string& name) override {
    events.push_back("-" + name);
    return onEnd ? onEnd(name) : true;
  }
};

// Reads one attribute of the root element through the hook.
template <typename F>
auto readRoot(const std::string& attributes, F accessor) {
  // The accessor's return type decides the result type, which starts value-initialized. The
  // accessor has to run in the begin hook, because outside of it the reader throws instead of
  // returning a value.
  Recorder reader;
  decltype(accessor(reader)) result{};
  reader.onBegin = [&](const std::string&) {
    result = accessor(reader);
    return true;
  };
  EXPECT_TRUE(reader.parse("<r " + attributes + "/>"));
  return result;
}

}  // namespace

TEST(XMLReader, emptyInputSucceedsWithoutEvents) {
  Recorder reader;
  test::LogCapture log;
  EXPECT_TRUE(reader.parse(""));
  EXPECT_TRUE(reader.events.empty());
  EXPECT_TRUE(log.entries().empty());
}

TEST(XMLReader, deliversNestedElementsInOrder) {
  Recorder reader;
  const std::string document =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
      "<show version=\"1\">text<!-- c --><?pi x?><effect><key/></effect><effect/></show>";
  // The same events whether the stream hands out everything or 3 bytes a time.
  for (std::size_t chunk : {SIZE_MAX, std::size_t(3)}) {
    // Without this the second round would append its events to those of the first.
    reader.events.clear();
    EXPECT_TRUE(reader.parse(document, chunk));
    EXPECT_EQ(reader.events, (std::vector<std::string>{"+show", "+effect", "+key", "-key",
                                                       "-effect", "+effect", "-effect", "-show"}));
  }
}

// `name` becomes the suffix of the test's name, so it must be unique and hold only letters, digits
// and underscores. `xml` is a std::string because one document contains zero bytes.
struct BadDocument {
  const char* name;
  std::string xml;
  const char* message;
};

// The binary row passes its length, 10, explicitly: built from a plain C string it would end
// before the two zero bytes.
const BadDocument kBadDocuments[] = {
    {"mismatchedRoot", "<show></shwo>", "Failed to parse XML: mismatched tag"},
    {"unclosedRoot", "<show><effect/>", "Failed to parse XML: no element found"},
    {"unquotedValue", "<a x=1/>", "Failed to parse XML: not well-formed (invalid token)"},
    {"twoRoots", "<a/><b/>", "Failed to parse XML: junk after document element"},
    {"duplicateAttribute", "<a x=\"1\" x=\"2\"/>", "Failed to parse XML: duplicate attribute"},
    {"undefinedEntity", "<a x=\"&nope;\"/>", "Failed to parse XML: undefined entity"},
    {"binary", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "Failed to parse XML: not well-formed (invalid token)"},
    {"latin1WithoutDeclaration", "<a x=\"\xe9\"/>", "Failed to parse XML: not well-formed (invalid token)"},
};

class XMLReaderRejects : public ::testing::TestWithParam<BadDocument> {};

TEST_P(XMLReaderRejects, logsTheParserText) {
  Recorder reader;
  test::LogCapture log;
  EXPECT_FALSE(reader.parse(GetParam().xml));
  // Comparing the whole list also checks that the failure is logged exactly once.
  EXPECT_EQ(log.texts(), std::vector<std::string>{GetParam().message});
}

INSTANTIATE_TEST_SUITE_P(, XMLReaderRejects, ::testing::ValuesIn(kBadDocuments),
                         [](const auto& info) { return std::string(info.param.name); });

// A document cut short exactly where a 64 KiB read ends is still caught:
// the parser is always told where the input ends.
TEST(XMLReader, documentCutAtABlockBoundaryFails) {
  std::string document = "<root>";
  while (document.size() + 4 <= 65536)
    document += "<e/>";
  document += std::string(65536 - document.size(), ' ');
  ASSERT_EQ(document.size(), 65536u);
  test::TempDir dir;
  Ptr<FileStream> stream(FileStream::open(dir.write("cut.xml", document), Stream::Read));
  ASSERT_TRUE(stream);
  Recorder reader;
  test::LogCapture log;
  EXPECT_FALSE(reader.read(*stream));
  // A file is named, with the line where the parser stopped.
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Failed to parse XML: no element found (" + dir.file("cut.xml") +
                                                  ":1)"});
}

TEST(XMLReader, handlerReturningFalseAbortsAtOnce) {
  struct Case {
    const char* name;
    bool failBegin;
    std::vector<std::string> events;
  };
  // In both cases "b" must not appear, since it follows the element that fails. The rows differ in
  // whether the begin or the end handler of "a" returns false.
  const Case cases[] = {
      {"begin", true, {"+root", "+a"}},  // the empty element's end is not delivered
      {"end", false, {"+root", "+a", "-a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder reader;
    // Refuses only "a", and only in the case that fails at the beginning; there the end hook is
    // never reached.
    reader.onBegin = [&](const std::string& name) { return !(c.failBegin && name == "a"); };
    reader.onEnd = [&](const std::string& name) {
      if (name != "a")
        return true;
      Log::error("Bad element a");
      return false;
    };
    test::LogCapture log;
    EXPECT_FALSE(reader.parse("<root><a/><b/></root>"));
    EXPECT_EQ(reader.events, c.events);
    // A message logged by the handler itself comes first, followed by the parser's own. The begin
    // hook logs nothing, so that case expects only the second.
    std::vector<std::string> expected;
    if (!c.failBegin)
      expected.push_back("Bad element a");
    expected.push_back("Failed to parse XML: parsing aborted");
    EXPECT_EQ(log.texts(), expected);
  }
}

TEST(XMLReader, exceptionFromAHandlerPassesThroughAndTheReaderRecovers) {
  Recorder reader;
  reader.onBegin = [](const std::string& name) -> bool {
    if (name == "bad")
      throw std::runtime_error("handler failed");
    return true;
  };
  // The exception must reach the caller of parse() with its own type, neither swallowed nor turned
  // into a false result.
  EXPECT_THROW(reader.parse("<root x=\"1\"><bad/></root>"), std::runtime_error);
  // Nothing of the aborted document is left behind.
  EXPECT_THROW(reader.readString("x"), Exception);
  reader.events.clear();
  int x = -1;
  // Replaces the throwing hook. The same reader must then parse a new document and deliver that
  // document's attribute, 7.
  reader.onBegin = [&](const std::string&) {
    x = reader.readInteger("x");
    return true;
  };
  EXPECT_TRUE(reader.parse("<root x=\"7\"/>"));
  EXPECT_EQ(x, 7);
}

TEST(XMLReader, accessorsOutsideAnElementThrow) {
  Recorder reader;
  try {
    reader.readFloat("x");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Cannot read attributes outside of an element");
  }
  // Attributes are read while their element begins: at any end tag, the
  // inner one's included, they are gone.
  int threw = 0;
  // Runs at the end of "e" and at the end of "r". Both elements carry an "x", yet neither can be
  // read any more, hence two exceptions.
  reader.onEnd = [&](const std::string&) {
    try {
      reader.readString("x");
    } catch (const Exception&) {
      threw++;
    }
    return true;
  };
  EXPECT_TRUE(reader.parse("<r x=\"1\"><e x=\"2\"/></r>"));
  EXPECT_EQ(threw, 2);
}

TEST(XMLReader, accessorsSeeTheElementJustBegun) {
  Recorder reader;
  std::vector<std::string> seen;
  // "b" has no attribute of its own and must yield the fallback "none" rather than the enclosing
  // element's "outer".
  reader.onBegin = [&](const std::string&) {
    seen.push_back(reader.readString("v", "none"));
    return true;
  };
  EXPECT_TRUE(reader.parse("<a v=\"outer\"><b/><c v=\"inner\"/></a>"));
  EXPECT_EQ(seen, (std::vector<std::string>{"outer", "none", "inner"}));
}

struct IntegerCase {
  const char* text;
  int value;
};

TEST(XMLReader, readIntegerUsesBaseZeroAndNeverFails) {
  // The prefix selects the base, so "010" is octal 8 and "0x1F" is 31. Trailing text is ignored,
  // text without a leading number gives 0, and values out of range stop at the limits of a 32-bit
  // integer.
  const IntegerCase cases[] = {
      {"0x10", 16}, {"0x1F", 31}, {"010", 8}, {"-5", -5}, {" 12", 12}, {"12abc", 12}, {"abc", 0},
      {"", 0}, {"99999999999999999999", INT32_MAX}, {"-99999999999999999999", INT32_MIN},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readRoot(std::string("n=\"") + c.text + "\"",
                       [](Recorder& r) { return r.readInteger("n"); }),
              c.value);
  }
  // A missing attribute reads as 0. Names are case-sensitive, so "N" does not answer for "n" in
  // the check after this one.
  EXPECT_EQ(readRoot("", [](Recorder& r) { return r.readInteger("n"); }), 0);
  EXPECT_EQ(readRoot("N=\"5\"", [](Recorder& r) { return r.readInteger("n"); }), 0);
}

struct FloatCase {
  const char* attributes;
  float fallback;
  float value;
};

TEST(XMLReader, readFloatFallsBackOnlyForMissingOrNonNumbers) {
  // The fallback is 9 throughout, so a result of 9 shows that it was used. Overflow does not count
  // as a non-number: "1e400" is too large even for a double and "-1e39" only for a float, and both
  // become infinity with their sign.
  const FloatCase cases[] = {
      {"f=\"1.5\"", 9.f, 1.5f},
      {"f=\"-2e3\"", 9.f, -2000.f},
      {"f=\"0\"", 9.f, 0.f},
      {"", 9.f, 9.f},
      {"f=\"abc\"", 9.f, 9.f},
      {"f=\"\"", 9.f, 9.f},
      {"f=\"1e400\"", 9.f, HUGE_VALF},
      {"f=\"-1e39\"", 9.f, -HUGE_VALF},
  };
  for (const FloatCase& c : cases) {
    SCOPED_TRACE(c.attributes);
    EXPECT_EQ(readRoot(c.attributes, [&](Recorder& r) { return r.readFloat("f", c.fallback); }),
              c.value);
  }
  // NaN is unequal to itself, so it can't be a row in the table above. It counts as a number here:
  // the fallback 1 is not used.
  EXPECT_TRUE(std::isnan(readRoot("f=\"nan\"", [](Recorder& r) { return r.readFloat("f", 1.f); })));
}

TEST(XMLReader, readBooleanIsNumeric) {
  // Each row holds the attributes, the fallback and the expected value. Any non-zero number is
  // true, so "0x10", which is 16, is too; the word "true" is not. Only the rows without the
  // attribute show the fallback coming through.
  const std::tuple<const char*, bool, bool> cases[] = {
      {"b=\"1\"", false, true}, {"b=\"0\"", true, false}, {"b=\"0x10\"", false, true},
      {"b=\"true\"", false, false}, {"", true, true},   {"", false, false},
  };
  for (const auto& [attributes, fallback, value] : cases) {
    SCOPED_TRACE(attributes);
    EXPECT_EQ(readRoot(attributes, [&](Recorder& r) { return r.readBoolean("b", fallback); }), value);
  }
}

TEST(XMLReader, readsVectorsAndColors) {
  // The vector starts with sevens to show that a missing component is overwritten: "y" is absent
  // and comes back as 0, not 7.
  Vector3 v = readRoot("x=\"1\" z=\"3.5\"", [](Recorder& r) {
    Vector3 v(7, 7, 7);
    r.readVector3(v);
    return v;
  });
  EXPECT_EQ(v, Vector3(1, 0, 3.5f));
  Vector2 w = readRoot("y=\"-1\"", [](Recorder& r) {
    Vector2 w(7, 7);
    r.readVector2(w);
    return w;
  });
  EXPECT_EQ(w, Vector2(0, -1));
  // Missing components keep the color's own values.
  ColorRGBA c = readRoot("g=\"0.5\" a=\"x\"", [](Recorder& r) {
    // Only "g" is replaced. "r" and "b" are missing and "a" is not a number, so these three keep
    // their starting values.
    ColorRGBA c(0.1f, 0.2f, 0.3f, 0.4f);
    r.readColor(c);
    return c;
  });
  EXPECT_EQ(c, ColorRGBA(0.1f, 0.5f, 0.3f, 0.4f));
}

// Names and values come back as ISO-8859-1 bytes, whatever the document's
// encoding; the euro sign and the other characters that bytes 0x80 to 0x9F
// carry come back as those bytes, every other character beyond becomes '?'.
TEST(XMLReader, textArrivesAsLatin1) {
  // Without a declaration the input is UTF-8, where the two bytes C3 A9 are the single character
  // E9. A character that has no byte becomes one '?', however many bytes it took: the four-byte
  // one in the third row gives a single mark. In the last row a raw tab and line break turn into
  // spaces, as XML requires for attribute values, while the same characters written as references
  // in the row before survive.
  const std::pair<std::string, std::string> cases[] = {
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?><r v=\"caf\xe9 \xff\"/>", "caf\xe9 \xff"},
      {"<r v=\"caf\xc3\xa9\"/>", "caf\xe9"},
      {"<r v=\"5\xe2\x82\xac \xf0\x9f\x98\x80 \xe2\x84\xa2\"/>", "5\x80 ? \x99"},
      // A raw byte 0x80 read as its control character stays the euro sign.
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?><r v=\"\x80\"/>", "\x80"},
      {"<r v=\"&amp;&lt;&gt;&quot;&apos;&#233;&#x20AC;&#x2603;&#9;&#10;\"/>", "&<>\"'\xe9\x80?\t\n"},
      {"<r v=\"a\tb\nc\"/>", "a b c"},
  };
  for (const auto& [document, value] : cases) {
    SCOPED_TRACE(document);
    Recorder reader;
    std::string got;
    reader.onBegin = [&](const std::string&) {
      got = reader.readString("v");
      return true;
    };
    EXPECT_TRUE(reader.parse(document));
    EXPECT_EQ(got, value);
  }
  Recorder reader;
  // Element names are converted as well, at the start tag and at the end tag.
  EXPECT_TRUE(reader.parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?><\xe9l/>"));
  EXPECT_EQ(reader.events, (std::vector<std::string>{"+\xe9l", "-\xe9l"}));
  // Attribute names are matched in ISO-8859-1 too, whole names only.
  std::vector<std::string> values;
  // The last two names are only pieces of the first attribute's name, so they must find nothing
  // and give "-".
  reader.onBegin = [&](const std::string&) {
    for (const char* name : {"\xe9t\xe9", "\xe9", "e", "\xe9t", "t"})
      values.push_back(reader.readString(name, "-"));
    return true;
  };
  EXPECT_TRUE(reader.parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?><r \xe9t\xe9=\"1\" \xe9=\"2\" e=\"3\"/>"));
  EXPECT_EQ(values, (std::vector<std::string>{"1", "2", "3", "-", "-"}));
}

// Entity expansion is bounded by the parser; a document built to explode
// is refused quickly instead of eating memory.
TEST(XMLReader, refusesEntityExplosions) {
  // "a" stands for 10 characters, and each of the nine entities from "b" to "j" repeats the one
  // before it ten times. Expanding "j" would thus give 10^10 characters from a document of well
  // under a kilobyte.
  std::string document = "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">";
  std::string previous = "a";
  for (char c = 'b'; c <= 'j'; c++) {
    document += std::string("<!ENTITY ") + c + " \"";
    for (int i = 0; i < 10; i++)
      document += "&" + previous + ";";
    document += "\">";
    previous = std::string(1, c);
  }
  document += "]><r v=\"&j;\"/>";
  Recorder reader;
  test::LogCapture log;
  EXPECT_FALSE(reader.parse(document));
  ASSERT_EQ(log.texts().size(), 1u);
  // rfind() with position 0 matches only at the start, so this is a prefix test; the parser's
  // wording after it is left open.
  EXPECT_EQ(log.texts()[0].rfind("Failed to parse XML: ", 0), 0u);
}
