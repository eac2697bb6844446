// Render styles and their XML format without a context: everything but
// textures, programs and the choice of the active technique.

#include "CurrentNames.h"
#include <tovel/render/Style.h>
#include <tovel/render/StyleCodec.h>

#include "LogCapture.h"

#include <kesh/Exception.h>
#include <kesh/MemoryStream.h>
#include <kesh/Ptr.h>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>

using kesh::ColorRGBA;
using kesh::Ptr;
using tovel::GL::BlendFactor;
using tovel::GL::CompareFunction;
using tovel::GL::CullMode;
using tovel::GL::PolygonMode;
using tovel::GL::RenderPass;
using tovel::render::Style;
using tovel::render::StyleCodec;
using tovel::render::Technique;

namespace {

// Checks how styles, techniques and passes are built, written as XML and read back, and which
// input the codec refuses. Three helpers carry the data: readStyle feeds text to a codec through a
// memory stream, writeStyle returns the bytes a codec produced, and styleWithPass wraps a fragment
// in a minimal valid style. Refusals show up as a null Ptr plus a log message, so those tests hold
// a LogCapture while reading. Style names matter: readStyle uses "s" unless told otherwise,
// expected messages quote that name, and a live style of the same name makes a read fail.
Ptr<Style> readStyle(StyleCodec& codec, const std::string& xml, const std::string& name = "s") {
  kesh::MemoryStream stream(xml);
  return Ptr<Style>(codec.read(stream, name));
}

// A failed write is recorded but does not stop the caller, since gtest's ASSERT macros cannot be
// used in a function that returns a value. The text returned may then be partial.
std::string writeStyle(StyleCodec& codec, const Style& style) {
  kesh::MemoryStream stream;
  EXPECT_TRUE(codec.write(stream, style));
  return std::string(stream.getBytes());
}

// An empty body gives one default pass, the smallest style these tests read successfully, which
// makes it the control case after a refusal.
std::string styleWithPass(const std::string& passBody) {
  return "<style version=\"3\"><technique name=\"t\" quality=\"1\"><pass>" + passBody +
         "</pass></technique></style>";
}

TEST(Style, techniqueAndPassNamesAreUniqueUnlessEmpty) {
  Style style("unique");
  Technique& a = style.createTechnique("a");
  style.createTechnique("");
  style.createTechnique("");
  // One named and two unnamed techniques. The unnamed ones count but cannot be found by name,
  // because the empty string never matches in findTechnique.
  EXPECT_EQ(style.getTechniqueCount(), 3u);
  EXPECT_EQ(style.findTechnique("a"), &a);
  EXPECT_EQ(style.findTechnique(""), nullptr);
  try {
    style.createTechnique("a");
    FAIL() << "duplicate technique accepted";
  } catch (const kesh::Exception& e) {
    EXPECT_STREQ(e.what(), "Duplicate technique name");
  }

  // The reference is taken before two more passes are added, so the address check below would
  // catch storage that moves its elements.
  RenderPass& first = a.createPass("p");
  a.createPass();
  a.createPass();
  EXPECT_EQ(a.getPassCount(), 3u);
  EXPECT_EQ(a.findPass("p"), &first);
  EXPECT_EQ(&a.getPass(0), &first);  // earlier passes stay where they are
  try {
    a.createPass("p");
    FAIL() << "duplicate pass accepted";
  } catch (const kesh::Exception& e) {
    EXPECT_STREQ(e.what(), "Duplicate render pass name");
  }
  // A technique made in code starts at quality 1, while one read from XML without the attribute
  // gets 0.
  EXPECT_EQ(a.getQuality(), 1.f);

  // Neither a nor first may be used after this call; the count drops from 3 to the two unnamed
  // techniques.
  style.destroyTechnique(a);
  EXPECT_EQ(style.getTechniqueCount(), 2u);
  EXPECT_EQ(style.findTechnique("a"), nullptr);
}

TEST(Style, nothingIsActiveWithoutAContext) {
  test::LogCapture log;
  Style style("noContext");
  style.createTechnique("plain").createPass();
  EXPECT_FALSE(style.selectActiveTechnique());
  EXPECT_EQ(style.getActiveTechnique(), nullptr);
}

// A style that sets every field the format carries, away from the defaults.
Ptr<Style> richStyle() {
  Ptr<Style> style(new Style("rich"));
  Technique& lit = style->createTechnique("lit");
  // Quality is written with six decimals, so 0.75 becomes 0.750000 and reads back exactly. Values
  // needing more decimals could break the exact comparisons of the round trip.
  lit.setQuality(0.75f);
  RenderPass& p = lit.createPass("base");
  p.setLit(true);
  p.setSrcFactor(BlendFactor::SRC_ALPHA);
  p.setDstFactor(BlendFactor::ONE_MINUS_SRC_ALPHA);
  p.setColorWriting(false);
  p.setDepthFunction(CompareFunction::GREATER_EQUAL);  // only the function differs
  p.setAlphaFunction(CompareFunction::NOT_EQUAL);
  p.setLineWidth(2.5f);
  p.setPolygonMode(PolygonMode::LINES);
  p.setCullMode(CullMode::NONE);
  p.setAmbientColor(ColorRGBA(0.25f, 0.5f, 0.75f, 1.f));
  p.setDiffuseColor(ColorRGBA(0.5f, 0.5f, 0.5f, 0.5f));
  p.setShininess(16.f);
  lit.createPass();  // a default, unnamed second pass

  Technique& flat = style->createTechnique("");
  // A negative quality together with an empty name checks that neither is dropped or replaced on
  // the way through the file.
  flat.setQuality(-1.f);
  RenderPass& q = flat.createPass();
  q.setDepthTesting(false);
  q.setDefaultColor(ColorRGBA(1.f, 0.f, 0.125f, 0.5f));
  q.setPolygonMode(PolygonMode::POINTS);
  q.setCullMode(CullMode::BOTH);
  return style;
}

// Compares through the getters with non-fatal checks, so one run reports each differing setting. A
// setting added to RenderPass needs a line here, or the round trip will not notice its loss.
void expectSamePass(const RenderPass& a, const RenderPass& b) {
  EXPECT_EQ(a.getName(), b.getName());
  EXPECT_EQ(a.isLit(), b.isLit());
  EXPECT_EQ(a.getSrcFactor(), b.getSrcFactor());
  EXPECT_EQ(a.getDstFactor(), b.getDstFactor());
  EXPECT_EQ(a.isColorWriting(), b.isColorWriting());
  EXPECT_EQ(a.isDepthTesting(), b.isDepthTesting());
  EXPECT_EQ(a.isDepthWriting(), b.isDepthWriting());
  EXPECT_EQ(a.getDepthFunction(), b.getDepthFunction());
  EXPECT_EQ(a.getAlphaFunction(), b.getAlphaFunction());
  EXPECT_EQ(a.getLineWidth(), b.getLineWidth());
  EXPECT_EQ(a.getPolygonMode(), b.getPolygonMode());
  EXPECT_EQ(a.getCullMode(), b.getCullMode());
  EXPECT_EQ(a.getShininess(), b.getShininess());
  EXPECT_EQ(a.getDefaultColor(), b.getDefaultColor());
  EXPECT_EQ(a.getAmbientColor(), b.getAmbientColor());
  EXPECT_EQ(a.getDiffuseColor(), b.getDiffuseColor());
  EXPECT_EQ(a.getSpecularColor(), b.getSpecularColor());
  // Only the number of layers is compared, not what they hold.
  EXPECT_EQ(a.getTextureLayerCount(), b.getTextureLayerCount());
}

TEST(StyleCodec, roundTripKeepsEverySetting) {
  StyleCodec codec;
  Ptr<Style> original = richStyle();
  const std::string text = writeStyle(codec, *original);

  // Capturing starts after the write, so the empty log checked below speaks for the read alone.
  test::LogCapture log;
  // The original is still alive as "rich", so the copy gets another name. That name comes from the
  // argument to read; the XML does not carry it.
  Ptr<Style> copy = readStyle(codec, text, "copy");
  ASSERT_TRUE(copy) << text;
  EXPECT_TRUE(log.entries().empty());
  EXPECT_EQ(copy->getName(), "copy");
  ASSERT_EQ(copy->getTechniqueCount(), 2u);
  for (unsigned t = 0; t < 2; t++) {
    const Technique& a = original->getTechnique(t);
    const Technique& b = copy->getTechnique(t);
    EXPECT_EQ(a.getName(), b.getName());
    EXPECT_EQ(a.getQuality(), b.getQuality());
    // Fatal on purpose: the loop below indexes both techniques with the same pass number.
    ASSERT_EQ(a.getPassCount(), b.getPassCount());
    for (unsigned p = 0; p < a.getPassCount(); p++)
      expectSamePass(a.getPass(p), b.getPass(p));
  }
  // Written again, the copy gives the same bytes.
  EXPECT_EQ(writeStyle(codec, *copy), text);
}

TEST(StyleCodec, defaultPassIsWrittenEmpty) {
  StyleCodec codec;
  Style style("plain");
  style.createTechnique("").createPass();
  const std::string text = writeStyle(codec, style);
  // Pass settings equal to their defaults are left out, which leaves a bare pass element. A
  // technique's name and quality are written even at their defaults.
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
            "<style version=\"3\" >\n"
            " <technique name=\"\" quality=\"1.000000\" >\n"
            "  <pass/>\n"
            " </technique>\n"
            "</style>\n");
  Ptr<Style> copy = readStyle(codec, text);
  ASSERT_TRUE(copy);
  // A freshly constructed pass is the reference, so the defaults assumed by the writer and those
  // restored by the reader must both agree with the constructor.
  expectSamePass(copy->getTechnique(0).getPass(0), RenderPass());
}

TEST(StyleCodec, partialElementsKeepWhatTheyDoNotName) {
  StyleCodec codec;
  // The two depth elements add up: the second names only the function, so testing stays off from
  // the first and writing keeps its default.
  Ptr<Style> style = readStyle(codec,
                               "<style version='3'><technique name='t'><pass>"
                               "<line/><depth testing='0'/><depth function='greater'/>"
                               "<default g='0.5'/><specular r='0'/><blending src='one'/>"
                               "</pass></technique></style>");
  ASSERT_TRUE(style);
  const Technique& t = style->getTechnique(0);
  EXPECT_EQ(t.getQuality(), 0.f);  // absent quality reads as 0
  const RenderPass& p = t.getPass(0);
  EXPECT_EQ(p.getLineWidth(), 0.f);  // absent width reads as 0
  EXPECT_FALSE(p.isDepthTesting());
  EXPECT_TRUE(p.isDepthWriting());
  EXPECT_EQ(p.getDepthFunction(), CompareFunction::GREATER);
  // Only g was named; the other three channels keep their default of 1.
  EXPECT_EQ(p.getDefaultColor(), ColorRGBA(1.f, 0.5f, 1.f, 1.f));
  EXPECT_EQ(p.getSpecularColor(), ColorRGBA(0.f, 1.f, 1.f, 1.f));
  EXPECT_EQ(p.getShininess(), 0.f);
  EXPECT_EQ(p.getSrcFactor(), BlendFactor::ONE);
  EXPECT_EQ(p.getDstFactor(), BlendFactor::ZERO);
}

TEST(StyleCodec, ignoresElementsOutsideTheirParents) {
  StyleCodec codec;
  // The style need not be the root element. Each misplaced element here must have no effect, and
  // the bad combine mode is no error because it lies outside a texture.
  Ptr<Style> style = readStyle(codec,
                               "<doc><technique name='early'/><pass/>"
                               "<style version='3'><pass name='stray'/><lighting enabled='1'/>"
                               "<technique name='t'><lighting enabled='1'/><unknown/>"
                               "<pass><x><lighting enabled='1'/></x><combine mode='bad'/></pass>"
                               "</technique></style></doc>");
  ASSERT_TRUE(style);
  ASSERT_EQ(style->getTechniqueCount(), 1u);
  ASSERT_EQ(style->getTechnique(0).getPassCount(), 1u);
  // The only lighting element inside a pass sits under the unknown x, so an unknown element is
  // passed over but its children still count.
  EXPECT_TRUE(style->getTechnique(0).getPass(0).isLit());
}

// One refusal case. The name serves both as the suffix of the generated test and as the key badXml
// looks up, so it must be unique and made of letters, digits or underscores.
struct BadStyle {
  const char* name;
  const char* xml;
  const char* message;
};

// Messages ending in "style s" depend on readStyle's default name.
const BadStyle kBadStyles[] = {
    {"secondStyle", "<a><style version='3'><technique/></style><style version='3'/></a>",
     "Only one render style per file allowed"},
    {"noVersion", "<style><technique/></style>", "Render style XML format version mismatch"},
    {"oldVersion", "<style version='2'><technique/></style>", "Render style XML format version mismatch"},
    {"duplicateTechnique", "<style version='3'><technique name='a'/><technique name='a'/></style>",
     "Duplicate technique name"},
    {"duplicatePass", "<style version='3'><technique><pass name='p'/><pass name='p'/></technique></style>",
     "Duplicate render pass name"},
    {"srcFactor", "", "Invalid blend factor name one plus one"},
    {"dstFactor", "", "Invalid blend factor name half"},
    {"depthFunction", "", "Invalid depth test function name less"},
    {"alphaFunction", "", "Invalid alpha test function name sometimes"},
    {"polygonMode", "", "Invalid polygon mode fill"},
    {"cullMode", "", "Invalid cull mode left"},
    {"noTechniques", "<style version='3'/>", "No valid techniques found in render style s"},
    {"noStyle", "<other/>", "No valid techniques found in render style s"},
    {"empty", "", "No valid techniques found in render style s"},
    {"malformed", "<style version='3'><technique>", "Failed to parse XML: no element found"},
};

// Builds the text for rows whose fragment needs styleWithPass; other rows use their xml field. A
// new row of the first kind needs a branch here. Copying the name into a std::string makes the
// comparisons go by text, not by pointer.
std::string badXml(const BadStyle& bad) {
  const std::string name = bad.name;
  if (name == "srcFactor")
    return styleWithPass("<blending src='one plus one'/>");
  // The source factor is valid, so the failure can only come from the destination. The cullMode
  // case pairs a good mode with a bad cull in the same way.
  if (name == "dstFactor")
    return styleWithPass("<blending src='one' dst='half'/>");
  if (name == "depthFunction")
    return styleWithPass("<depth function='less'/>");
  if (name == "alphaFunction")
    return styleWithPass("<alpha function='sometimes'/>");
  if (name == "polygonMode")
    return styleWithPass("<polygon mode='fill'/>");
  if (name == "cullMode")
    return styleWithPass("<polygon mode='faces' cull='left'/>");
  return bad.xml;
}

class StyleCodecRejects : public ::testing::TestWithParam<BadStyle> {};

TEST_P(StyleCodecRejects, logsAndReturnsNull) {
  StyleCodec codec;
  test::LogCapture log;
  EXPECT_FALSE(readStyle(codec, badXml(GetParam())));
  EXPECT_TRUE(log.contains(GetParam().message)) << (log.entries().empty() ? "" : log.entries()[0].text);
  // A refused read must not leave a style behind under its name, or the next read as "s" would
  // clash.
  EXPECT_EQ(Style::find("s"), nullptr);
  // The codec is whole again afterwards.
  log.clear();
  // The same codec reads the same name again, so state left from the failed parse would show here.
  // The temporary Ptr frees the style at the end of the statement.
  EXPECT_TRUE(readStyle(codec, styleWithPass("")));
  EXPECT_TRUE(log.entries().empty());
}

// The suite prefix is empty and the lambda names each case after its row, so a failure shows the
// row instead of an index.
INSTANTIATE_TEST_SUITE_P(, StyleCodecRejects, ::testing::ValuesIn(kBadStyles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StyleCodec, textureLayerNamesRefuseOrSkip) {
  // Layer elements only exist under a texture, which needs a context;
  // here they are stray and ignored, and a texture that cannot be had
  // fails the read.
  StyleCodec codec;
  test::LogCapture log;
  EXPECT_FALSE(readStyle(codec, styleWithPass("<texture name='nowhere'><combine mode='x'/></texture>")));
  // An empty texture name does not fail the read, and the bad mapping mode beneath it is ignored.
  EXPECT_TRUE(readStyle(codec, styleWithPass("<texture name=''><mapping mode='x'/></texture>")));
}

TEST(StyleCodec, programWithoutGLSLSkipsItsTechnique) {
  StyleCodec codec;
  test::LogCapture log;
  Ptr<Style> style = readStyle(codec,
                               "<style version='3'>"
                               "<technique name='a'><pass/></technique>"
                               "<technique name='glsl'><pass><shader-program name='fancy'/>"
                               "<lighting enabled='1'/></pass><pass name='second'/></technique>"
                               "<technique name='b'><pass/></technique></style>");
  ASSERT_TRUE(style);
  // The number in the message counts from 1 in file order: "glsl" is the second technique.
  EXPECT_EQ(log.texts(), std::vector<std::string>{
                             "GLSL not supported by current context; skipping technique 2 in render style s"});
  // The skipped technique goes as a whole, including its second pass, and "b" moves up to index 1.
  ASSERT_EQ(style->getTechniqueCount(), 2u);
  EXPECT_EQ(style->getTechnique(0).getName(), "a");
  EXPECT_EQ(style->getTechnique(1).getName(), "b");
  // The lighting element that followed the program belongs to the skipped pass and must not leak
  // into the next technique.
  EXPECT_FALSE(style->getTechnique(1).getPass(0).isLit());

  log.clear();
  // The name is "t" because the style read above still holds "s". With its sole technique skipped
  // the style is empty, so the skip is logged first and the refusal second.
  EXPECT_FALSE(readStyle(codec,
                         "<style version='3'><technique><pass><shader-program name='p'/></pass>"
                         "</technique></style>",
                         "t"));
  EXPECT_EQ(log.texts(), (std::vector<std::string>{
                             "GLSL not supported by current context; skipping technique 1 in render style t",
                             "No valid techniques found in render style t"}));
}

TEST(StyleCodec, refusesLiveNameAndUnnamedValues) {
  const test::CurrentNames names;
  StyleCodec codec;
  test::LogCapture log;
  // Takes the name readStyle uses by default, so well-formed XML is refused for its name alone.
  Style live("s");
  EXPECT_FALSE(readStyle(codec, styleWithPass("")));
  EXPECT_TRUE(log.contains("Duplicate name for managed object"));

  Style odd("odd");
  // 200 is cast straight into the enum to get a factor the format has no name for.
  odd.createTechnique("t").createPass().setSrcFactor(BlendFactor(200));
  kesh::MemoryStream stream;
  // The writer reports such a value by returning false and logging the style's name; no exception
  // reaches the caller.
  EXPECT_FALSE(codec.write(stream, odd));
  EXPECT_TRUE(log.contains("Failed to write render style odd: Value has no name in the render style format"));
}

}  // namespace
