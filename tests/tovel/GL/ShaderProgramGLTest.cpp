/*
 * Builds GLSL programs from shader text and checks them against GL's own state and drawn pixels. A
 * program holds one variant per lighting signature: creating it builds and puts in use the variant
 * for the current signature, and apply() later selects another, building it if needed. The current
 * variant and GL's program in use are shared state that has to agree, and uniforms can be set only
 * while their variant is in use. Tests keep programs in a Ref, since dropping the last one deletes
 * the program and returns to fixed function.
 */
#include <tovel/GL/Context.h>
#include <tovel/GL/Shader.h>
#include <tovel/GL/ShaderProgram.h>

#include "LogCapture.h"
#include "WindowFixture.h"

#include <kesh/Color.h>
#include <kesh/Ref.h>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

using tovel::GL::Context;
using tovel::GL::FragmentShader;
using tovel::GL::ProgramVariant;
using tovel::GL::ShaderProgram;
using tovel::GL::Uniform;
using tovel::GL::VertexShader;

namespace {

// ftransform() applies the fixed-function matrices, so the identity matrices loaded by
// drawFullWindowQuad() also hold for this shader.
const char* const kPlainVertex = "void main() { gl_Position = ftransform(); }\n";
const char* const kWhiteFragment = "void main() { gl_FragColor = vec4(1.0); }\n";

// Asks GL itself, not ShaderProgram's record, so that tests can catch the two disagreeing. Zero
// means fixed function.
GLint programInUse() {
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  return program;
}

// compare() cuts the range to the length of text, so a text shorter than the prefix simply
// compares unequal.
bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// With both matrices at identity, corners from -1 to 1 are the edges of the viewport, so every
// pixel is covered. The matrix mode is left at GL_MODELVIEW.
void drawFullWindowQuad() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glBegin(GL_QUADS);
  glNormal3f(0.f, 0.f, 1.f);
  glVertex2f(-1.f, -1.f);
  glVertex2f(1.f, -1.f);
  glVertex2f(1.f, 1.f);
  glVertex2f(-1.f, 1.f);
  glEnd();
}

// Lights as a test wants them: a signature and code made up per test.
class ScriptedLighting : public tovel::GL::LightingSource {
public:
  // Tests change this between calls of apply() to ask for another variant.
  std::string signature;
  std::string getLightingSignature() override { return signature; }
  std::string getLightingCode(const std::string& name) override {
    // Counted before the "broken" case returns, so failed builds count as well.
    ++requests;
    if (name == "broken")
      return "this is not GLSL";
    // Each signature lights with its own grey so variants can be told apart.
    std::string grey = name.empty() ? "0.0" : "0.5";
    // The empty signature gives 0.0 and any other except "broken" gives 0.5, which reads back as
    // about 128 of 255.
    return "vec3 ambient(in vec3 P) { return vec3(" + grey + "); }\n";
  }
  // An unchanged count across apply() shows that no lighting code was asked for, so nothing was
  // built.
  int requests = 0;
};

class ShaderProgramGL : public test::gl::WindowFixture {
protected:
  ShaderProgramGL() : WindowFixture(64, 64) { settings.depthBits = 24; }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    ASSERT_TRUE(Context::hasGLSLPrograms());
    glViewport(0, 0, 64, 64);
    // The tests draw several quads at the same depth and clear only the colour buffer; a depth
    // test with the default GL_LESS would reject the later ones.
    glDisable(GL_DEPTH_TEST);
  }

  // Returns null when the build fails; callers put the result in a Ref. The local shader
  // references end with this call, yet later calls of apply() can build more variants, so the
  // program has to hold the shaders itself.
  ShaderProgram* create(const std::string& vertexText, const std::string& fragmentText,
                        const std::string& name) {
    kesh::Ref<VertexShader> vertex(new VertexShader(vertexText, ""));
    kesh::Ref<FragmentShader> fragment(new FragmentShader(fragmentText, ""));
    return ShaderProgram::createInstance(*vertex, *fragment, name);
  }

  test::LogCapture log;
};

TEST_F(ShaderProgramGL, compileFailureIsLoggedAndLeavesNothing) {
  kesh::Ref<VertexShader> vertex(new VertexShader("void main() { undeclared(); }\n", ""));
  kesh::Ref<FragmentShader> fragment(new FragmentShader(kWhiteFragment, ""));
  EXPECT_EQ(ShaderProgram::createInstance(*vertex, *fragment, "broken"), nullptr);
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(log.entries()[0].level, kesh::Log::ERROR);
  EXPECT_TRUE(startsWith(log.entries()[0].text, "Failed to compile GLSL shader: "))
      << log.entries()[0].text;
  // Something must follow the fixed prefix: the driver's own message.
  EXPECT_GT(log.entries()[0].text.size(), std::string("Failed to compile GLSL shader: ").size());
  EXPECT_EQ(ShaderProgram::find("broken"), nullptr);
  // Only the local Ref is left, so the failed program gave back its hold on the shader.
  EXPECT_EQ(vertex->getReferenceCount(), 1);
  EXPECT_EQ(ShaderProgram::getCurrentVariant(), nullptr);
  EXPECT_EQ(programInUse(), 0);
}

TEST_F(ShaderProgramGL, linkFailureNamesVariantAndProgram) {
  // A vertex shader without main() compiles but cannot be linked, which gets past the compile step
  // to the link error.
  kesh::Ref<ShaderProgram> program(create("void helper() {}\n", kWhiteFragment, "unlinked"));
  EXPECT_FALSE(program);
  ASSERT_EQ(log.entries().size(), 1u);
  // The two spaces are right: the empty name of the first variant stands between them.
  EXPECT_TRUE(startsWith(log.entries()[0].text, "Failed to link variant  of GLSL program unlinked: "))
      << log.entries()[0].text;
}

TEST_F(ShaderProgramGL, cleanBuildLogsNothingAndPutsTheEmptyVariantInUse) {
  kesh::Ref<ShaderProgram> program(create(kPlainVertex, kWhiteFragment, "clean"));
  ASSERT_TRUE(program);
  EXPECT_TRUE(log.entries().empty()) << log.entries()[0].text;
  ASSERT_EQ(program->getVariantCount(), 1u);
  ProgramVariant& variant = program->getVariant(0);
  EXPECT_EQ(variant.getName(), "");
  EXPECT_EQ(&variant.getProgram(), program.get());
  EXPECT_EQ(program->findVariant(""), &variant);
  EXPECT_EQ(program->findVariant("D"), nullptr);
  // Creation alone puts the variant in use; apply() has not been called.
  EXPECT_EQ(ShaderProgram::getCurrentVariant(), &variant);
  EXPECT_EQ(programInUse(), GLint(variant.getProgramObject()));
  EXPECT_EQ(ShaderProgram::find("clean"), program.get());
}

TEST_F(ShaderProgramGL, recordsArraysWithOneLocationPerElement) {
  // Every declared input is used, since the linker may drop unused ones and the counts below would
  // change. ftransform() and gl_Color also bring in built-in gl_ names, which must not be
  // recorded.
  kesh::Ref<ShaderProgram> program(create(
      "attribute vec3 weight;\n"
      "attribute float size;\n"
      "uniform float values[3];\n"
      "uniform vec3 offset;\n"
      "varying vec4 c;\n"
      "void main() {\n"
      "  c = vec4(weight * values[0] + offset, size + values[1] + values[2]);\n"
      "  gl_Position = ftransform();\n"
      "}\n",
      "uniform sampler2D image;\n"
      "varying vec4 c;\n"
      "void main() { gl_FragColor = c + texture2D(image, vec2(0.5)) * gl_Color; }\n",
      "inputs"));
  ASSERT_TRUE(program);
  ProgramVariant& variant = program->getVariant(0);
  GLhandleARB object = variant.getProgramObject();

  // These are values, offset and image: an array counts as one uniform, however many elements it
  // has.
  EXPECT_EQ(variant.getUniformCount(), 3u);
  for (unsigned i = 0; i < variant.getUniformCount(); ++i)
    EXPECT_FALSE(startsWith(variant.getUniform(i).getName(), "gl_")) << variant.getUniform(i).getName();

  Uniform* values = variant.findUniform("values");
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values->getType(), unsigned(GL_FLOAT));
  ASSERT_EQ(values->getCount(), 3u);
  for (unsigned i = 0; i < 3; ++i) {
    // GL is asked for each element by its own name, such as "values[1]", as the reference for the
    // recorded location.
    std::string element = "values[" + std::to_string(i) + "]";
    EXPECT_EQ(values->getLocation(i), glGetUniformLocationARB(object, element.c_str())) << i;
  }
  // Guards against the loop above passing because every lookup gave the same answer, such as -1
  // for not found.
  EXPECT_NE(values->getLocation(0), values->getLocation(2));

  Uniform* offset = variant.findUniform("offset");
  ASSERT_NE(offset, nullptr);
  EXPECT_EQ(offset->getType(), unsigned(GL_FLOAT_VEC3_ARB));
  EXPECT_EQ(offset->getCount(), 1u);
  EXPECT_EQ(offset->getLocation(), glGetUniformLocationARB(object, "offset"));
  Uniform* image = variant.findUniform("image");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->getType(), unsigned(GL_SAMPLER_2D_ARB));
  // Names are matched with case.
  EXPECT_EQ(variant.findUniform("Offset"), nullptr);

  EXPECT_EQ(variant.getAttributeCount(), 2u);
  tovel::GL::Attribute* weight = variant.findAttribute("weight");
  ASSERT_NE(weight, nullptr);
  EXPECT_EQ(weight->getType(), unsigned(GL_FLOAT_VEC3_ARB));
  EXPECT_EQ(weight->getCount(), 1u);
  EXPECT_EQ(weight->getLocation(), glGetAttribLocationARB(object, "weight"));
  ASSERT_NE(variant.findAttribute("size"), nullptr);
  EXPECT_EQ(variant.findAttribute("size")->getType(), unsigned(GL_FLOAT));
  EXPECT_EQ(variant.findAttribute("gl_Vertex"), nullptr);

  // Setting array elements reaches GL.
  ASSERT_TRUE(values->setValue(2.5f, 2));
  // Reads the element back from GL. The set worked without apply() because creation left this
  // variant in use; 2.5 is exact in a float, so equality is fair.
  GLfloat read = 0.f;
  glGetUniformfvARB(object, values->getLocation(2), &read);
  EXPECT_EQ(read, 2.5f);
  // Three elements have indices 0 to 2, so 3 is the first one out of range.
  EXPECT_FALSE(values->setValue(1.f, 3));
  EXPECT_TRUE(log.contains("Uniform values has no element 3"));
}

TEST_F(ShaderProgramGL, applyingTwiceSwitchesOnlyOnce) {
  kesh::Ref<ShaderProgram> program(create(kPlainVertex, kWhiteFragment, "twice"));
  ASSERT_TRUE(program);
  ASSERT_TRUE(program->apply());
  // Behind the program's back: a second apply must not send the program
  // again, so GL keeps none in use.
  glUseProgramObjectARB(0);
  ASSERT_TRUE(program->apply());
  EXPECT_EQ(programInUse(), 0);
  EXPECT_EQ(program->getVariantCount(), 1u);

  // This also clears the recorded variant, so the next apply() has to send the program again.
  ShaderProgram::useFixedFunction();
  EXPECT_EQ(ShaderProgram::getCurrentVariant(), nullptr);
  ASSERT_TRUE(program->apply());
  EXPECT_EQ(programInUse(), GLint(program->getVariant(0).getProgramObject()));
}

TEST_F(ShaderProgramGL, drawsInTheColourOfAUniform) {
  kesh::Ref<ShaderProgram> program(
      create(kPlainVertex, "uniform vec4 color;\nvoid main() { gl_FragColor = color; }\n", "flat"));
  ASSERT_TRUE(program);
  ASSERT_TRUE(program->apply());
  // The uniform belongs to one variant, so it is looked up in the variant that apply() has just
  // put in use.
  Uniform* color = ShaderProgram::getCurrentVariant()->findUniform("color");
  ASSERT_NE(color, nullptr);
  ASSERT_TRUE(color->setValue(kesh::ColorRGBA(0.25f, 0.5f, 1.f, 1.f)));
  glClearColor(0.f, 0.f, 0.f, 1.f);
  glClear(GL_COLOR_BUFFER_BIT);
  drawFullWindowQuad();
  for (auto [x, y] : {std::pair{0, 0}, std::pair{32, 32}, std::pair{63, 63}}) {
    std::array<int, 3> p = pixelAt(x, y);
    // 0.25 of 255 is 63.75 and 0.5 is 127.5; the tolerance of 1 covers either way of rounding.
    EXPECT_NEAR(p[0], 64, 1);
    EXPECT_NEAR(p[1], 128, 1);
    EXPECT_EQ(p[2], 255);
  }
  ASSERT_TRUE(color->setValue(kesh::ColorRGBA(1.f, 0.f, 0.f, 1.f)));
  // No clear is needed in between, as the quad overwrites every pixel.
  drawFullWindowQuad();
  EXPECT_EQ(pixelAt(10, 50), (std::array<int, 3>{255, 0, 0}));

  // Uniforms of a variant not in use cannot be set: GL would set the
  // program in use instead.
  ShaderProgram::useFixedFunction();
  EXPECT_FALSE(color->setValue(kesh::ColorRGBA(0.f, 1.f, 0.f, 1.f)));
  EXPECT_TRUE(log.contains("Cannot set uniform color of a GLSL program variant that is not in use"));
}

TEST_F(ShaderProgramGL, lightingCodeOnlyWithTheMarkerEvenInAComment) {
  const std::string vertex =
      "void main() {\n"
      "  gl_FrontColor = vec4(ambient(vec3(0.0)) + vec3(0.25), 1.0);\n"
      "  gl_Position = ftransform();\n"
      "}\n";
  // Without the marker no lighting code is added, so ambient() is undeclared and the compile
  // fails. The marked program below differs only by its first line.
  kesh::Ref<ShaderProgram> unmarked(create(vertex, "void main() { gl_FragColor = gl_Color; }", "u"));
  EXPECT_FALSE(unmarked);
  ASSERT_FALSE(log.entries().empty());
  EXPECT_TRUE(startsWith(log.entries()[0].text, "Failed to compile GLSL shader: "));
  // Drops the expected errors so that the check after the marked build sees only its own messages.
  log.clear();
  kesh::Ref<ShaderProgram> marked(create("// tovelLighting\n" + vertex,
                                         "void main() { gl_FragColor = gl_Color; }", "m"));
  ASSERT_TRUE(marked);
  EXPECT_TRUE(log.entries().empty());
  // The built-in lighting reports no lights: ambient is black.
  drawFullWindowQuad();
  // Black ambient plus 0.25 gives 63.75, read back as about 64.
  EXPECT_NEAR(pixelAt(32, 32)[0], 64, 1);
}

TEST_F(ShaderProgramGL, keepsOneVariantPerLightingSignature) {
  // Owned by the context from here on.
  ScriptedLighting& lighting = *new ScriptedLighting();
  // The source has to be set before create(), which already asks for the code of the empty
  // signature.
  Context::get()->setLightingSource(kesh::Ptr<tovel::GL::LightingSource>(&lighting));
  kesh::Ref<ShaderProgram> program(
      create("// tovelLighting\n"
             "void main() { gl_FrontColor = vec4(ambient(vec3(0.0)), 1.0); "
             "gl_Position = ftransform(); }\n",
             "void main() { gl_FragColor = gl_Color; }\n", "lit"));
  ASSERT_TRUE(program);
  drawFullWindowQuad();
  EXPECT_EQ(pixelAt(32, 32)[0], 0);

  // The signature is compared at the next apply(): "X" has no variant yet, so a second one is
  // built beside the first.
  lighting.signature = "X";
  ASSERT_TRUE(program->apply());
  ASSERT_EQ(program->getVariantCount(), 2u);
  EXPECT_EQ(ShaderProgram::getCurrentVariant(), program->findVariant("X"));
  drawFullWindowQuad();
  EXPECT_NEAR(pixelAt(32, 32)[0], 128, 1);

  // A variant that fails leaves the others, and the GL program in use.
  lighting.signature = "broken";
  EXPECT_FALSE(program->apply());
  ASSERT_FALSE(log.entries().empty());
  EXPECT_TRUE(startsWith(log.entries()[0].text, "Failed to compile GLSL shader: "));
  EXPECT_EQ(program->getVariantCount(), 2u);
  // The variant for "X" was in use before the failed apply() and has to stay so.
  EXPECT_EQ(programInUse(), GLint(program->findVariant("X")->getProgramObject()));
  // Tried once only: later frames neither build nor log again.
  std::size_t logged = log.entries().size();
  // Both counters are taken after the first failure, so any further build or message in the next
  // two calls would show.
  int tried = lighting.requests;
  EXPECT_FALSE(program->apply());
  EXPECT_FALSE(program->apply());
  EXPECT_EQ(log.entries().size(), logged);
  EXPECT_EQ(lighting.requests, tried);
  // Failures are remembered by signature, which is how apply() can refuse without building again.
  EXPECT_TRUE(program->hasFailed("broken"));
  EXPECT_FALSE(program->hasFailed("X"));

  lighting.signature = "";
  int requests = lighting.requests;
  ASSERT_TRUE(program->apply());
  EXPECT_EQ(lighting.requests, requests);  // reused, not rebuilt
  // Variant 0 is the one built at creation under the empty signature.
  EXPECT_EQ(ShaderProgram::getCurrentVariant(), &program->getVariant(0));
  drawFullWindowQuad();
  EXPECT_EQ(pixelAt(32, 32)[0], 0);
}

TEST_F(ShaderProgramGL, deletingTheProgramInUseReturnsToFixedFunction) {
  kesh::Ref<ShaderProgram> program(create(kPlainVertex, kWhiteFragment, "short"));
  ASSERT_TRUE(program);
  ASSERT_NE(programInUse(), 0);
  // Drops the last reference, which deletes the program while its variant is in use.
  program = nullptr;
  EXPECT_EQ(ShaderProgram::getCurrentVariant(), nullptr);
  EXPECT_EQ(programInUse(), 0);
  EXPECT_EQ(ShaderProgram::find("short"), nullptr);
}

TEST_F(ShaderProgramGL, variantsGoWithTheContextAndComeBackInTheNext) {
  kesh::Ref<ShaderProgram> program(create(kPlainVertex, kWhiteFragment, "survivor"));
  ASSERT_TRUE(program);
  // Ends the context while the program is still referenced: the program object lives on, but its
  // variants are GL objects and go.
  session.reset();
  EXPECT_EQ(program->getVariantCount(), 0u);
  EXPECT_EQ(ShaderProgram::getCurrentVariant(), nullptr);
  EXPECT_FALSE(program->apply());
  EXPECT_TRUE(log.contains("Cannot apply GLSL program without OpenGL context"));

  session = tovel::Session::create(settings, parts);
  ASSERT_TRUE(session);
  // The new context does not inherit the viewport set in SetUp(), so it is set again here.
  glViewport(0, 0, 64, 64);
  // The variant is built anew from the shaders the program kept, with no new call of create().
  ASSERT_TRUE(program->apply());
  EXPECT_EQ(program->getVariantCount(), 1u);
  glClearColor(0.f, 0.f, 0.f, 1.f);
  glClear(GL_COLOR_BUFFER_BIT);
  drawFullWindowQuad();
  EXPECT_EQ(pixelAt(32, 32), (std::array<int, 3>{255, 255, 255}));
}

}  // namespace
