/*
 * Checks how a text such as 3fv3fn2ft becomes a list of vertex components and back. Each group is
 * an element count, a type letter and a kind letter, and the parser appends it with a running byte
 * offset. Two tables drive the parameterised tests, one of formats that parse and one of formats
 * that fail; the remaining tests cover repeated parsing, lookup by kind and the predefined
 * formats. parse() reports failure through its result and the log, while the constructor throws.
 */
#include <LogCapture.h>

#include <tovel/GL/VertexFormat.h>

#include <kesh/Exception.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tovel::GL::VertexComponent;
using tovel::GL::VertexFormat;

namespace {

struct GoodFormat {
  const char* name;
  const char* text;
  unsigned size;
  // kind, type, offset, count per component
  std::vector<std::vector<std::uint32_t>> components;
};

constexpr std::uint32_t F = VertexComponent::FLOAT, D = VertexComponent::DOUBLE,
                        I = VertexComponent::INT, S = VertexComponent::SHORT;

// Offsets are running sums of count times type size, without padding. In 2dv4sc3in the groups take
// 2 * 8, 4 * 2 and 3 * 4 bytes, which gives offsets 0, 16 and 24 and a size of 36. In 1fa1sa4da
// the doubles start at 4 + 2 = 6, so no alignment is applied.
const GoodFormat kGoodFormats[] = {
    {"empty", "", 0, {}},
    {"meshLayout", "3fv3fn2ft", 32, {{0, F, 0, 3}, {3, F, 12, 3}, {1, F, 24, 2}}},
    {"colorTexPos", "4fc2ft3fv", 36, {{2, F, 0, 4}, {1, F, 16, 2}, {0, F, 24, 3}}},
    {"everyType", "2dv4sc3in", 36, {{0, D, 0, 2}, {2, S, 16, 4}, {3, I, 24, 3}}},
    {"upperCase", "3FV2DT", 28, {{0, F, 0, 3}, {1, D, 12, 2}}},
    {"twoTexcoordSets", "2ft2ft3fv", 28, {{1, F, 0, 2}, {1, F, 8, 2}, {0, F, 16, 3}}},
    {"oneElementGeneric", "1fa1sa4da", 38, {{4, F, 0, 1}, {4, S, 4, 1}, {4, D, 6, 4}}},
};

class VertexFormatParses : public ::testing::TestWithParam<GoodFormat> {};

TEST_P(VertexFormatParses, intoComponentsWithRunningOffsets) {
  test::LogCapture log;
  const GoodFormat& good = GetParam();
  VertexFormat format(good.text);
  EXPECT_EQ(format.getSize(), good.size);
  // Fatal on purpose: the loop below indexes the expected components by the format's own count and
  // would run past their end if the two differed.
  ASSERT_EQ(format.getComponentCount(), good.components.size());
  for (unsigned i = 0; i < format.getComponentCount(); i++) {
    const VertexComponent& c = format.getComponent(i);
    EXPECT_EQ((std::vector<std::uint32_t>{c.kind, c.type, c.offset, c.count}), good.components[i])
        << "component " << i;
  }
  EXPECT_TRUE(log.texts().empty());
  // The text form parses back into the same format.
  EXPECT_EQ(VertexFormat(format.asString()), format);
}

// Each row's name becomes part of a test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(, VertexFormatParses, ::testing::ValuesIn(kGoodFormats),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadFormat {
  const char* name;
  const char* text;
  const char* message;  // null: invalid without a message of its own
};

// The constructor's exception is the same for each row, so the logged message is what tells the
// causes apart. In 3fn3dN the normals clash although their type and letter case differ. The
// minimum of two elements holds for regular kinds; the table of good formats has generic ones with
// a single element.
const BadFormat kBadFormats[] = {
    {"countFive", "5fv", "Invalid vertex component element count"},
    {"countZero", "0fv", "Invalid vertex component element count"},
    {"countLetter", "ffv", "Invalid vertex component element count"},
    {"badSecondGroup", "3fv9fn", "Invalid vertex component element count"},
    {"unknownKind", "3fx", "Invalid vertex component kind"},
    {"endsAfterType", "3fv3f", "Unexpected end of vertex format specification"},
    {"endsAfterCount", "3", "Unexpected end of vertex format specification"},
    {"unknownType", "3bv", nullptr},
    {"onePosition", "1fv", "Regular vertex components must have between 2 and 4 elements"},
    {"oneNormal", "1fn", "Regular vertex components must have between 2 and 4 elements"},
    {"twoPositions", "3fv2fv", "Invalid duplicate regular vertex component"},
    {"twoColors", "4fc3fv3fc", "Invalid duplicate regular vertex component"},
    {"twoNormals", "3fn3dN", "Invalid duplicate regular vertex component"},
};

class VertexFormatRejects : public ::testing::TestWithParam<BadFormat> {};

TEST_P(VertexFormatRejects, logsParseFailsAndConstructionThrows) {
  const BadFormat& bad = GetParam();
  const std::vector<std::string> expected =
      bad.message ? std::vector<std::string>{bad.message} : std::vector<std::string>{};
  {
    test::LogCapture log;
    // Starting from a filled format makes a partial parse visible: 3fv9fn has a good first group,
    // which must not stay behind when the second one fails.
    VertexFormat format("2ft");
    EXPECT_FALSE(format.parse(bad.text));
    EXPECT_EQ(log.texts(), expected);
    // A failed parse leaves the format as it was.
    EXPECT_EQ(format, VertexFormat("2ft"));
    EXPECT_EQ(format.getSize(), 8u);
  }
  // A new capture, so that the message logged by the constructor is not mixed with the one from
  // parse() above.
  test::LogCapture log;
  try {
    VertexFormat format(bad.text);
    FAIL() << "no exception";
  } catch (const kesh::Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid vertex format specification");
  }
  EXPECT_EQ(log.texts(), expected);
}

INSTANTIATE_TEST_SUITE_P(, VertexFormatRejects, ::testing::ValuesIn(kBadFormats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST(VertexFormat, parseAppendsAfterExistingComponentsAndChecksDuplicatesAcrossThem) {
  test::LogCapture log;
  VertexFormat format;
  EXPECT_TRUE(format.parse("3fv"));
  EXPECT_TRUE(format.parse("3fn2ft"));
  EXPECT_EQ(format, VertexFormat("3fv3fn2ft"));
  // Offsets go on from the earlier call: 12 bytes of position and 12 of normal put the texture
  // coordinates at 24.
  EXPECT_EQ(format.getComponent(2).offset, 24u);
  EXPECT_FALSE(format.parse("2fv"));
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Invalid duplicate regular vertex component"});
  EXPECT_EQ(format.getComponentCount(), 3u);
}

TEST(VertexFormat, findComponentGivesTheFirstOfAKind) {
  VertexFormat format("2ft3fv2dt");
  ASSERT_TRUE(format.findComponent(VertexComponent::TEXCOORD));
  // The second set of texture coordinates starts at 8 + 12 = 20, so offset 0 shows that the first
  // one was found.
  EXPECT_EQ(format.findComponent(VertexComponent::TEXCOORD)->offset, 0u);
  EXPECT_EQ(format.findComponent(VertexComponent::POSITION)->offset, 8u);
  EXPECT_EQ(format.findComponent(VertexComponent::NORMAL), nullptr);
  EXPECT_EQ(format.findComponent(VertexComponent::GENERIC), nullptr);
}

TEST(VertexFormat, predefinedFormatsExistAtStart) {
  EXPECT_EQ(VertexFormat::V3F.asString(), "3fv");
  EXPECT_EQ(VertexFormat::N3F_V3F.asString(), "3fn3fv");
  EXPECT_EQ(VertexFormat::T2F_V2F.asString(), "2ft2fv");
  EXPECT_EQ(VertexFormat::T2F_V3F.asString(), "2ft3fv");
  // 4, 2 and 3 floats make 16 + 8 + 12 = 36 bytes.
  EXPECT_EQ(VertexFormat::C4F_T2F_V3F.getSize(), 36u);
  EXPECT_EQ(VertexFormat::N3F_V3F.findComponent(VertexComponent::POSITION)->offset, 12u);
}
