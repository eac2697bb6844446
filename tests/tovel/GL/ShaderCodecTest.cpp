/*
 * Checks how GLSL shader text and XML program documents are read while no OpenGL context exists.
 * Shader text passes through the vertex and fragment codecs and must come back unchanged, while
 * the program codec finds the shaders a document names in the test's own folder. Log messages are
 * caught and mostly compared as whole lists, so their wording and order count. Without a context
 * even a faultless program document ends in null, so the message logged is what shows how far a
 * read got.
 */
#include <tovel/GL/Shader.h>
#include <tovel/GL/ShaderCodec.h>
#include <tovel/GL/ShaderProgram.h>
#include <tovel/GL/ShaderProgramCodec.h>

#include "CurrentRegistry.h"
#include "LogCapture.h"
#include "TempDir.h"

#include <kesh/MemoryStream.h>
#include <kesh/Ptr.h>
#include <kesh/Ref.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

using tovel::GL::FragmentShader;
using tovel::GL::FragmentShaderCodec;
using tovel::GL::ShaderProgram;
using tovel::GL::ShaderProgramCodec;
using tovel::GL::VertexShader;
using tovel::GL::VertexShaderCodec;

namespace {

// Each test has its own registry holding the three codecs, and its own
// folder of shader files as their search path.
class ShaderCodecs : public ::testing::Test {
protected:
  void SetUp() override {
    // Program documents refer to these two files as v and f, without the suffix.
    folder.write("v.vs", "void main() { gl_Position = ftransform(); }\n");
    folder.write("f.fs", "void main() { gl_FragColor = vec4(1.0); }\n");
    ASSERT_TRUE(VertexShader::addSearchPath(folder.path()));
    ASSERT_TRUE(FragmentShader::addSearchPath(folder.path()));
    ASSERT_TRUE(ShaderProgram::addSearchPath(folder.path()));
  }

  // Members are built in this order and destroyed in reverse. The registry has to stand above the
  // codecs, whose initialisers call it, and the log comes last, so it is the first to go.
  test::TempDir folder;
  test::CurrentRegistry registry;
  VertexShaderCodec& vertexCodec = registry.make<VertexShaderCodec>();
  FragmentShaderCodec& fragmentCodec = registry.make<FragmentShaderCodec>();
  ShaderProgramCodec& programCodec = registry.make<ShaderProgramCodec>();
  test::LogCapture log;
};

// Claims far more than it holds, as a stream with a corrupt size might.
class OverstatedStream : public kesh::MemoryStream {
public:
  using kesh::MemoryStream::MemoryStream;
  // The largest 32-bit value: 4294967295 bytes claimed, whatever the stream holds.
  std::uint32_t getSize() const override { return 0xFFFFFFFFu; }
};

TEST_F(ShaderCodecs, shaderTextIsTakenByteForByteAndWrittenBackIdentically) {
  // CRLF line ends, an embedded NUL and two bytes outside ASCII are what a text conversion or a C
  // string would damage.
  const char raw[] = "// tovelLighting\r\nvoid main()\r\n{\0\xe9\xff}\n";
  // The length is passed because construction from a char pointer alone would stop at the NUL. The
  // 1 taken off is the literal's own terminator.
  const std::string bytes(raw, sizeof raw - 1);
  // The comment takes 16 characters, CRLF 2, void main() 11, CRLF 2 and the brace 1, which fills
  // indexes 0 to 31 and puts the NUL at 32.
  ASSERT_EQ(bytes[32], '\0');
  kesh::MemoryStream in(bytes, 7);
  kesh::Ref<VertexShader> shader(vertexCodec.read(in, "exact"));
  ASSERT_TRUE(shader);
  EXPECT_EQ(shader->getText(), bytes);
  EXPECT_EQ(shader->getName(), "exact");
  EXPECT_EQ(shader->getType(), tovel::GL::Shader::VERTEX);
  EXPECT_TRUE(shader->usesLighting());

  kesh::MemoryStream out;
  EXPECT_TRUE(vertexCodec.write(out, *shader));
  EXPECT_EQ(out.getBytes(), bytes);

  kesh::MemoryStream fragmentIn("x", 1);
  // The vertex shader named exact is still alive here, so this also shows that the two kinds of
  // shader do not share names.
  kesh::Ref<FragmentShader> fragment(fragmentCodec.read(fragmentIn, "exact"));
  ASSERT_TRUE(fragment);
  EXPECT_EQ(fragment->getType(), tovel::GL::Shader::FRAGMENT);
  EXPECT_TRUE(log.entries().empty());
}

// The marker counts as a plain substring, so comments and longer identifiers match, but another
// case or an inserted space does not.
TEST_F(ShaderCodecs, lightingMarkerIsCaseSensitiveAndFoundAnywhere) {
  const struct {
    const char* text;
    bool uses;
  } cases[] = {
      {"/* tovelLighting */ void main() {}", true},
      {"void main() {} // uses tovelLightingCode", true},
      {"// TovelLighting", false},
      {"// tovel Lighting", false},
      {"", false},
  };
  for (const auto& c : cases) {
    kesh::Ref<FragmentShader> shader(new FragmentShader(c.text, ""));
    EXPECT_EQ(shader->usesLighting(), c.uses) << c.text;
  }
}

TEST_F(ShaderCodecs, compressedShaderIsReadToItsUncompressedSize) {
  std::string text;
  // The lines are 10 to 13 characters long, 37890 in all, so a read limited to the size of the
  // compressed file would cut the text short.
  for (int i = 0; i < 3000; ++i)
    text += "// line " + std::to_string(i) + "\n";
  std::string path = folder.file("packed.vs.gz");
  gzFile file = gzopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(gzwrite(file, text.data(), unsigned(text.size())), int(text.size()));
  // Closing writes out what zlib still buffers, so it has to happen before the load.
  gzclose(file);
  kesh::Ref<VertexShader> shader(VertexShader::load("packed"));
  ASSERT_TRUE(shader);
  EXPECT_EQ(shader->getText(), text);
  EXPECT_EQ(std::string(shader->getPath().c_str()), path);
}

TEST_F(ShaderCodecs, overstatedSizeYieldsWhatTheStreamHolds) {
  // Only 14 characters are there to be read, so the read must end with the data and not with the
  // claimed size.
  OverstatedStream in("void main() {}");
  kesh::Ref<VertexShader> shader(vertexCodec.read(in, ""));
  ASSERT_TRUE(shader);
  EXPECT_EQ(shader->getText(), "void main() {}");
}

TEST_F(ShaderCodecs, liveNameIsRefused) {
  // Both references last until the end of the test, which keeps the names taken during the reads.
  kesh::Ref<VertexShader> vertex(new VertexShader("", "taken"));
  kesh::Ref<FragmentShader> fragment(new FragmentShader("", "taken"));
  kesh::MemoryStream in("void main() {}");
  EXPECT_EQ(vertexCodec.read(in, "taken"), nullptr);
  EXPECT_EQ(fragmentCodec.read(in, "taken"), nullptr);
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"Vertex shader taken already exists",
                                                    "Fragment shader taken already exists"}));
}

// One document that the program codec must refuse, with the complete list of messages in the order
// they are logged. The name becomes part of a test name, so it must be unique and made of letters,
// digits or underscores.
struct BadProgram {
  const char* name;
  const char* xml;
  std::vector<std::string> messages;
};

// Logged last whenever a check stops the parse. Rows without it fail otherwise: either the
// document ends with no program element seen, or the XML itself is cut off.
const char* const kAborted = "Failed to parse XML: parsing aborted";

// A second shader of one kind is refused whether it stands beside the first or inside it. Shader
// elements with a missing or empty name are passed over, so two of them do not count as nesting.
const BadProgram kBadPrograms[] = {
    {"versionMissing", R"(<program><vertex-shader name="v"/></program>)",
     {"GLSL program XML format version mismatch", kAborted}},
    {"versionTwo", R"(<program version="2"><vertex-shader name="v"/></program>)",
     {"GLSL program XML format version mismatch", kAborted}},
    {"twoVertexShaders",
     R"(<program version="1"><vertex-shader name="v"/><vertex-shader name="v"/></program>)",
     {"Cannot nest GLSL shaders", kAborted}},
    {"twoFragmentShaders",
     R"(<program version="1"><fragment-shader name="f"><fragment-shader name="f"/></fragment-shader></program>)",
     {"Cannot nest GLSL shaders", kAborted}},
    {"vertexMissing", R"(<program version="1"><fragment-shader name="f"/></program>)",
     {"Vertex shader missing for GLSL program p", kAborted}},
    {"namelessVertexIgnored",
     R"(<program version="1"><vertex-shader/><vertex-shader name=""/><fragment-shader name="f"/></program>)",
     {"Vertex shader missing for GLSL program p", kAborted}},
    {"fragmentMissing", R"(<program version="1"><vertex-shader name="v"/></program>)",
     {"Fragment shader missing for GLSL program p", kAborted}},
    {"shaderNotFound",
     R"(<program version="1"><vertex-shader name="nowhere"/><fragment-shader name="f"/></program>)",
     {kAborted}},
    {"noProgramElement", R"(<shaders><vertex-shader name="v"/></shaders>)",
     {"No program element in file for GLSL program p"}},
    {"emptyFile", "", {"No program element in file for GLSL program p"}},
    {"cutShort", R"(<program version="1"><vertex-shader name="v"/>)",
     {"Failed to parse XML: no element found"}},
    // Everything else is in order: only the missing context stops it.
    {"unknownElementsIgnored",
     R"(<program version="1"><note/><vertex-shader name="v"><x/></vertex-shader><fragment-shader name="f"/></program>)",
     {"Cannot create GLSL program without OpenGL context", kAborted}},
};

class ShaderProgramCodecRejects : public ShaderCodecs,
                                  public ::testing::WithParamInterface<BadProgram> {};

TEST_P(ShaderProgramCodecRejects, logsAndReturnsNull) {
  kesh::MemoryStream in(GetParam().xml);
  EXPECT_EQ(programCodec.read(in, "p"), nullptr);
  EXPECT_EQ(log.texts(), GetParam().messages);
  EXPECT_EQ(ShaderProgram::find("p"), nullptr);
  // No shader stays held by the codec after the document.
  if (VertexShader* v = VertexShader::find("v")) {
    // A null result from find passes as well, since the shader is then already gone. A live one
    // must have no references left.
    EXPECT_EQ(v->getReferenceCount(), 0) << "vertex shader v still held";
  }
}

// The empty prefix leaves names such as
// ShaderProgramCodecRejects.logsAndReturnsNull/versionMissing.
INSTANTIATE_TEST_SUITE_P(, ShaderProgramCodecRejects, ::testing::ValuesIn(kBadPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShaderCodecs, eachReadStartsClean) {
  // This document fails for want of a fragment shader, after v has been found, so there is a
  // vertex shader that could be left over.
  kesh::MemoryStream first(R"(<program version="1"><vertex-shader name="v"/></program>)");
  EXPECT_EQ(programCodec.read(first, "p"), nullptr);
  log.clear();
  // Had the vertex shader of the failed document stayed, this one would
  // reach program creation.
  kesh::MemoryStream second(R"(<program version="1"><fragment-shader name="f"/></program>)");
  EXPECT_EQ(programCodec.read(second, "p"), nullptr);
  EXPECT_TRUE(log.contains("Vertex shader missing for GLSL program p"));
}

TEST_F(ShaderCodecs, codecsAreNamedAndFoundBySuffix) {
  EXPECT_EQ(vertexCodec.getName(), "GLSL vertex shader codec");
  EXPECT_EQ(fragmentCodec.getName(), "GLSL fragment shader codec");
  EXPECT_EQ(programCodec.getName(), "XML GLSL program codec");
  EXPECT_EQ(vertexCodec.getSuffixes(), std::vector<std::string>{"vs"});
  EXPECT_EQ(fragmentCodec.getSuffixes(), (std::vector<std::string>{"fs", "frag"}));
  EXPECT_EQ(programCodec.getSuffixes(), std::vector<std::string>{"program"});
}

TEST_F(ShaderCodecs, programNeedsAContext) {
  kesh::Ref<VertexShader> vertex(new VertexShader("void main() {}", ""));
  kesh::Ref<FragmentShader> fragment(new FragmentShader("void main() {}", ""));
  EXPECT_EQ(ShaderProgram::createInstance(*vertex, *fragment, "p"), nullptr);
  EXPECT_EQ(log.texts(),
            std::vector<std::string>{"Cannot create GLSL program without OpenGL context"});
  // The one reference left is the test's own, so the failed creation gave back whatever it took.
  EXPECT_EQ(vertex->getReferenceCount(), 1);
}

}  // namespace
