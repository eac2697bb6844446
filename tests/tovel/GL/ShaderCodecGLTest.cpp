/*
 * Reads and writes GLSL program documents in XML against a live OpenGL context, so a document that
 * is accepted ends as a compiled program. The fixture writes small shader sources into a temporary
 * folder, makes it a search path for vertex shaders, fragment shaders and programs, and registers
 * a codec for each. Tests then go through ShaderProgram::load(), which finds a file by name, or
 * through programCodec.read(), which takes a stream and the name to give. A refused document is
 * judged by three things: the null result, the logged messages and what ShaderProgram::find()
 * still knows.
 */
#include <tovel/GL/Context.h>
#include <tovel/GL/Shader.h>
#include <tovel/GL/ShaderCodec.h>
#include <tovel/GL/ShaderProgram.h>
#include <tovel/GL/ShaderProgramCodec.h>

#include "CurrentRegistry.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "WindowFixture.h"

#include <kesh/MemoryStream.h>
#include <kesh/Ref.h>

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

using tovel::GL::Context;
using tovel::GL::FragmentShader;
using tovel::GL::ShaderProgram;
using tovel::GL::ShaderProgramCodec;
using tovel::GL::VertexShader;

namespace {

const char* const kProgram = R"(<program version="1">
 <vertex-shader name="plain"/>
 <fragment-shader name="white"/>
</program>
)";

class ShaderCodecGL : public test::gl::WindowFixture {
protected:
  // No test here draws; the window is there for the OpenGL context that compiling shaders needs.
  ShaderCodecGL() : WindowFixture(32, 32) {}
  void SetUp() override {
    folder.write("plain.vs", "void main() { gl_Position = ftransform(); }\n");
    folder.write("white.fs", "void main() { gl_FragColor = vec4(1.0); }\n");
    folder.write("red.fs", "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n");
    ASSERT_TRUE(VertexShader::addSearchPath(folder.path()));
    ASSERT_TRUE(FragmentShader::addSearchPath(folder.path()));
    ASSERT_TRUE(ShaderProgram::addSearchPath(folder.path()));
    // A fatal failure inside the base SetUp() returns only from that function, so the macro is
    // needed to stop this one too.
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
  }

  // Members are built in the order declared: registry has to stay above the three codec
  // references, because their initialisers call make() on it.
  test::TempDir folder;
  test::CurrentRegistry registry;
  // The program codec loads its shaders through the other two.
  tovel::GL::VertexShaderCodec& vertexCodec = registry.make<tovel::GL::VertexShaderCodec>();
  tovel::GL::FragmentShaderCodec& fragmentCodec = registry.make<tovel::GL::FragmentShaderCodec>();
  ShaderProgramCodec& programCodec = registry.make<ShaderProgramCodec>();
  test::LogCapture log;
};

TEST_F(ShaderCodecGL, loadFindsTheProgramAndItsShadersByName) {
  folder.write("lit.program", kProgram);
  kesh::Ref<ShaderProgram> program(ShaderProgram::load("lit"));
  ASSERT_TRUE(program);
  // The streamed message is evaluated only when the check fails, so entries()[0] is never read
  // from an empty log.
  EXPECT_TRUE(log.entries().empty()) << log.entries()[0].text;
  EXPECT_EQ(program->getName(), "lit");
  EXPECT_EQ(std::string(program->getPath().c_str()), folder.file("lit.program"));
  EXPECT_EQ(program->getVertexShader().getName(), "plain");
  EXPECT_EQ(program->getFragmentShader().getName(), "white");
  EXPECT_EQ(std::string(program->getVertexShader().getPath().c_str()), folder.file("plain.vs"));
  // One variant exists although nothing called apply(): loading already builds it.
  EXPECT_EQ(program->getVariantCount(), 1u);
  // Loading again hands out the live program.
  EXPECT_EQ(ShaderProgram::load("lit"), program.get());
}

TEST_F(ShaderCodecGL, compressedProgramIsFoundWithGzSuffix) {
  std::string path = folder.file("packed.program.gz");
  gzFile file = gzopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  gzputs(file, kProgram);
  // Closing writes out what zlib still buffers; load() before this could meet a cut-off file.
  gzclose(file);
  kesh::Ref<ShaderProgram> program(ShaderProgram::load("packed"));
  ASSERT_TRUE(program);
  EXPECT_EQ(std::string(program->getPath().c_str()), path);
}

TEST_F(ShaderCodecGL, writtenProgramReadsBackWithTheSameShaders) {
  kesh::MemoryStream source(kProgram);
  kesh::Ref<ShaderProgram> program(programCodec.read(source, "original"));
  ASSERT_TRUE(program);
  kesh::MemoryStream written;
  ASSERT_TRUE(programCodec.write(written, *program));
  // The text is compared byte for byte, so a change of spacing or of the XML declaration in the
  // writer fails here.
  EXPECT_EQ(written.getBytes(),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
            "<program version=\"1\" >\n"
            " <vertex-shader name=\"plain\" />\n"
            " <fragment-shader name=\"white\" />\n"
            "</program>\n");
  // Writing leaves the position at the end of the stream, where a read would find nothing.
  written.setPosition(0);
  // The copy needs its own name, as "original" is still live and a live name is refused.
  kesh::Ref<ShaderProgram> copy(programCodec.read(written, "copy"));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getVertexShader().getName(), "plain");
  EXPECT_EQ(copy->getFragmentShader().getName(), "white");
  EXPECT_TRUE(log.entries().empty());
}

// A document to refuse: name becomes the test's suffix and also selects the program name, and
// messages is the whole expected log in order.
struct BadProgram {
  const char* name;
  const char* xml;
  std::vector<std::string> messages;
};

// XML allows a single root element, so the two programs sit inside a wrapper. The first is
// complete, yet the second makes the whole read fail.
const BadProgram kRefusedWithContext[] = {
    {"secondProgram",
     R"(<pair><program version="1"><vertex-shader name="plain"/><fragment-shader name="white"/></program>)"
     R"(<program version="1"/></pair>)",
     {"Only one GLSL program per file allowed", "Failed to parse XML: parsing aborted"}},
    {"nameInUse",
     R"(<program version="1"><vertex-shader name="plain"/><fragment-shader name="white"/></program>)",
     {"GLSL program taken already exists", "Failed to parse XML: parsing aborted"}},
};

class ShaderCodecGLRejects : public ShaderCodecGL,
                             public ::testing::WithParamInterface<BadProgram> {};

TEST_P(ShaderCodecGLRejects, logsAndReturnsNull) {
  // "taken" is live for the whole case, so only nameInUse runs into it.
  kesh::MemoryStream holder(kProgram);
  kesh::Ref<ShaderProgram> taken(programCodec.read(holder, "taken"));
  ASSERT_TRUE(taken);
  kesh::MemoryStream in(GetParam().xml);
  std::string name = std::string(GetParam().name) == "nameInUse" ? "taken" : "refused";
  EXPECT_EQ(programCodec.read(in, name), nullptr);
  // Comparing the whole log also shows that reading "taken" logged nothing.
  EXPECT_EQ(log.texts(), GetParam().messages);
  EXPECT_EQ(ShaderProgram::find("refused"), nullptr);
  EXPECT_EQ(ShaderProgram::find("taken"), taken.get());
}

// The suffix comes from the case name, as in logsAndReturnsNull/nameInUse, so names must be unique
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(, ShaderCodecGLRejects, ::testing::ValuesIn(kRefusedWithContext),
                         [](const auto& info) { return std::string(info.param.name); });

// The same codec reads both documents under the same name, so neither the vertex shader nor the
// name of the failed one may linger.
TEST_F(ShaderCodecGL, validProgramAfterAFailedOneIsRead) {
  kesh::MemoryStream failing(R"(<program version="1"><vertex-shader name="plain"/></program>)");
  EXPECT_EQ(programCodec.read(failing, "second"), nullptr);
  EXPECT_TRUE(log.contains("Fragment shader missing for GLSL program second"));
  kesh::MemoryStream valid(
      R"(<program version="1"><vertex-shader name="plain"/><fragment-shader name="red"/></program>)");
  kesh::Ref<ShaderProgram> program(programCodec.read(valid, "second"));
  ASSERT_TRUE(program);
  EXPECT_EQ(program->getFragmentShader().getName(), "red");
}

TEST_F(ShaderCodecGL, compileFailureOfAShaderFailsTheRead) {
  // The closing brace is missing on purpose, so the shader is found and loaded but cannot compile.
  folder.write("bad.fs", "void main() { gl_FragColor = 1; ");
  kesh::MemoryStream in(
      R"(<program version="1"><vertex-shader name="plain"/><fragment-shader name="bad"/></program>)");
  EXPECT_EQ(programCodec.read(in, "badprogram"), nullptr);
  ASSERT_EQ(log.entries().size(), 2u);
  // The driver's place of the fault names the file ("FILE:LINE(COLUMN)" on
  // Mesa, "FILE(LINE)" on others).
  const std::string named = "Failed to compile GLSL shader: " + folder.file("bad.fs");
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(log.entries()[0].text.rfind(named, 0), 0u) << log.entries()[0].text;
  EXPECT_EQ(log.entries()[1].text, "Failed to parse XML: parsing aborted");
  EXPECT_EQ(ShaderProgram::find("badprogram"), nullptr);
}

}  // namespace
