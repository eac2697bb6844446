#include <tovel/GL/Context.h>
#include <tovel/GL/Shader.h>
#include <tovel/GL/ShaderProgram.h>
#include <tovel/render/Light.h>
#include <tovel/render/LightSet.h>
#include <tovel/render/Lighting.h>

#include "LogCapture.h"
#include "WindowFixture.h"

#include <kesh/Exception.h>
#include <kesh/Ref.h>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

using tovel::GL::Context;
using tovel::GL::FragmentShader;
using tovel::GL::ShaderProgram;
using tovel::GL::VertexShader;
using tovel::render::Light;
using tovel::render::LightSet;
using tovel::render::Lighting;

namespace {

// Lights a surface facing the eye, at z = 0 under identity matrices, per
// fragment so that the centre pixel sees the light at the centre: ambient
// and diffuse light in red, the highlight of shininess 8 in green.
const char* const kLitVertex =
    "varying vec3 P, N;\n"
    "void main() {\n"
    "  P = vec3(gl_ModelViewMatrix * gl_Vertex);\n"
    "  N = gl_NormalMatrix * gl_Normal;\n"
    "  gl_Position = ftransform();\n"
    "}\n";
const char* const kLitFragment =
    "// tovelLighting\n"
    "varying vec3 P, N;\n"
    "void main() {\n"
    "  gl_FragColor = vec4((ambient(P) + diffuse(P, normalize(N))).r,\n"
    "                      specular(P, normalize(N), 8.0).g, 0.0, 1.0);\n"
    "}\n";

class LightGL : public test::gl::WindowFixture {
protected:
  LightGL() : WindowFixture(64, 64) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    kesh::Ref<VertexShader> vertex(new VertexShader(kLitVertex, ""));
    kesh::Ref<FragmentShader> fragment(new FragmentShader(kLitFragment, ""));
    program = ShaderProgram::createInstance(*vertex, *fragment, "lit");
    ASSERT_TRUE(program);
  }
  void TearDown() override {
    LightSet::getCurrent().removeLights();
    program = nullptr;
    WindowFixture::TearDown();
  }

  static int redAt(int x, int y) { return pixelAt(x, y)[0]; }

  // Draws a full-window quad facing the eye with the current lights and
  // returns the red channel at its centre.
  int drawLit() {
    LightSet::getCurrent().apply();
    if (!program->apply())
      return -1;
    glClearColor(0.f, 0.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_QUADS);
    glNormal3f(0.f, 0.f, 1.f);
    glVertex2f(-1.f, -1.f);
    glVertex2f(1.f, -1.f);
    glVertex2f(1.f, 1.f);
    glVertex2f(-1.f, 1.f);
    glEnd();
    return redAt(32, 32);
  }

  kesh::Ref<ShaderProgram> program;
  test::LogCapture log;
};

TEST_F(LightGL, directionalLightBrightnessFollowsItsAngle) {
  EXPECT_EQ(drawLit(), 0);  // no lights: black

  kesh::Ref<Light> sun(new Light(tovel::render::DIRECTIONAL));
  sun->setColor(kesh::ColorRGB(1.f, 0.5f, 0.f));
  ASSERT_TRUE(LightSet::getCurrent().addLight(*sun));
  EXPECT_EQ(drawLit(), 255);  // straight onto the surface
  EXPECT_EQ(program->getVariantCount(), 2u);
  EXPECT_EQ(ShaderProgram::getCurrentVariant(), program->findVariant("D"));

  // 60 degrees off the normal: half as bright.
  sun->setDirection(kesh::Vector3(std::sin(1.0471976f), 0.f, -std::cos(1.0471976f)));
  EXPECT_NEAR(drawLit(), 128, 2);
  // From behind the surface: nothing.
  sun->setDirection(kesh::Vector3(0.f, 0.f, 1.f));
  EXPECT_EQ(drawLit(), 0);

  // Ambient colour adds on top.
  sun->setAmbientColor(kesh::ColorRGB(0.25f, 0.f, 0.f));
  EXPECT_NEAR(drawLit(), 64, 1);

  LightSet::getCurrent().removeLight(*sun);
  EXPECT_EQ(drawLit(), 0);
  EXPECT_EQ(program->getVariantCount(), 2u);
  EXPECT_TRUE(log.entries().empty()) << log.entries()[0].text;
}

TEST_F(LightGL, pointLightDimsWithTheSquareOfDistanceOverItsRadius) {
  kesh::Ref<Light> bulb(new Light(tovel::render::POINT));
  bulb->setPosition(kesh::Vector3(0.f, 0.f, 1.f));  // one unit in front of the centre
  ASSERT_TRUE(LightSet::getCurrent().addLight(*bulb));
  // Unattenuated: full colour wherever it faces the surface.
  EXPECT_EQ(drawLit(), 255);
  EXPECT_EQ(ShaderProgram::getCurrentVariant()->getName(), "p");
  // Full colour at a sixteenth of the radius, a quarter at an eighth.
  bulb->setRadius(16.f);
  EXPECT_EQ(drawLit(), 255);
  EXPECT_EQ(ShaderProgram::getCurrentVariant()->getName(), "P");
  bulb->setRadius(8.f);
  EXPECT_NEAR(drawLit(), 64, 1);
  // At the radius itself, 1/256 of the colour: at most one step.
  bulb->setRadius(1.f);
  EXPECT_LE(drawLit(), 1);
  EXPECT_EQ(program->getVariantCount(), 3u);
}

TEST_F(LightGL, lightsInLaterSlotsAddUp) {
  kesh::Ref<Light> first(new Light(tovel::render::DIRECTIONAL));
  kesh::Ref<Light> second(new Light(tovel::render::DIRECTIONAL));
  first->setColor(kesh::ColorRGB(0.25f, 0.f, 0.f));
  second->setColor(kesh::ColorRGB(0.5f, 0.f, 0.f));
  LightSet::getCurrent().addLight(*first);
  LightSet::getCurrent().addLight(*second);
  EXPECT_NEAR(drawLit(), 191, 1);
  LightSet::getCurrent().removeLight(*first);
  EXPECT_NEAR(drawLit(), 128, 1);  // the second light moved to slot 0
}

// A spot light one unit in front of the surface shining straight at it,
// with a 30 degree cut-off: its cone meets the surface in a disc of radius
// tan 30 = 0.577, 18.5 pixels around the centre. Mesa compiles the code
// (its compiler refused an earlier version that assigned a float to a vec3).
TEST_F(LightGL, spotLightLightsItsConeOnly) {
  kesh::Ref<Light> spot(new Light(tovel::render::SPOT));
  spot->setPosition(kesh::Vector3(0.f, 0.f, 1.f));
  spot->setDirection(kesh::Vector3(0.f, 0.f, -2.f));  // need not be unit length
  spot->setSpotCutoff(30.f);
  ASSERT_TRUE(LightSet::getCurrent().addLight(*spot));
  EXPECT_EQ(drawLit(), 255);
  ASSERT_TRUE(log.entries().empty()) << log.entries()[0].text;
  EXPECT_EQ(ShaderProgram::getCurrentVariant()->getName(), "s");
  // 10 pixels out (0.33 units, 18 degrees off the axis): lit by the cosine.
  EXPECT_NEAR(redAt(42, 32), int(255 / std::sqrt(1.f + 0.33f * 0.33f)), 3);
  EXPECT_GT(redAt(32, 48), 200);
  // Outside the disc, and in the corners: dark.
  for (auto [x, y] : {std::pair{54, 32}, {32, 8}, {2, 2}, {61, 61}})
    EXPECT_EQ(redAt(x, y), 0) << x << "," << y;

  // Tilted 45 degrees towards +x, the cone leaves the centre: it now
  // covers x from tan 15 = 0.27 (pixel 41) outwards.
  spot->setDirection(kesh::Vector3(1.f, 0.f, -1.f));
  EXPECT_EQ(drawLit(), 0);
  EXPECT_EQ(redAt(39, 32), 0);
  EXPECT_GT(redAt(44, 32), 100);
  EXPECT_GT(redAt(63, 32), 100);
  EXPECT_EQ(redAt(8, 32), 0);

  // Attenuated like a point light: a quarter at an eighth of the radius.
  spot->setDirection(kesh::Vector3(0.f, 0.f, -1.f));
  spot->setRadius(8.f);
  EXPECT_NEAR(drawLit(), 64, 1);
  EXPECT_EQ(redAt(54, 32), 0);
  EXPECT_EQ(ShaderProgram::getCurrentVariant()->getName(), "S");
  EXPECT_TRUE(log.entries().empty()) << log.entries()[0].text;
}

// The highlight, in green: the surface half a unit in front of the eye,
// the spot at the eye shining at it with a 30 degree cut-off (a disc of
// 9 pixels' radius). At the centre the light reflects straight back.
TEST_F(LightGL, spotLightHighlightStaysInsideItsCone) {
  kesh::Ref<Light> spot(new Light(tovel::render::SPOT));
  spot->setPosition(kesh::Vector3(0.f, 0.f, 0.5f));
  spot->setSpotCutoff(30.f);
  ASSERT_TRUE(LightSet::getCurrent().addLight(*spot));
  glTranslatef(0.f, 0.f, -0.5f);  // moves the light to the eye along with the surface
  drawLit();
  auto greenAt = [](int x, int y) { return pixelAt(x, y)[1]; };
  // Pixel centres lie half a pixel off: the reflection misses the eye by
  // twice the angle to the light, 5 degrees at the centre (0.996 to the
  // 8th) and 38 degrees 5 pixels out (0.79 to the 8th).
  EXPECT_NEAR(greenAt(32, 32), 247, 3);
  EXPECT_NEAR(greenAt(37, 32), 38, 3);
  EXPECT_EQ(greenAt(32, 46), 0);
  EXPECT_EQ(greenAt(2, 2), 0);
  EXPECT_TRUE(log.entries().empty()) << log.entries()[0].text;
}

TEST_F(LightGL, moreLightsThanTheContextHasAreRefused) {
  GLint count = 0;
  glGetIntegerv(GL_MAX_LIGHTS, &count);
  std::vector<kesh::Ref<Light>> lights;
  for (GLint i = 0; i <= count; ++i) {
    lights.emplace_back(new Light(tovel::render::DIRECTIONAL));
    LightSet::getCurrent().addLight(*lights.back());
  }
  LightSet::getCurrent().apply();
  std::string expected = "Cannot apply " + std::to_string(count + 1) +
                         " lights: the OpenGL context has only " + std::to_string(count);
  EXPECT_TRUE(log.contains(expected));
  EXPECT_TRUE(glIsEnabled(GLenum(GL_LIGHT0 + count - 1)));
}

// The current set belongs to the context: it goes with it, and the next
// context starts with none, its programs seeing no lights.
TEST_F(LightGL, theCurrentSetGoesWithTheContext) {
  kesh::Ref<Light> sun(new Light(tovel::render::DIRECTIONAL));
  LightSet::getCurrent().addLight(*sun);
  EXPECT_EQ(sun->getReferenceCount(), 2);
  program = nullptr;
  session.reset();
  EXPECT_EQ(sun->getReferenceCount(), 1);
  try {
    LightSet::getCurrent();
    FAIL() << "no exception";
  } catch (const kesh::Exception& e) {
    EXPECT_STREQ(e.what(), "Cannot use lights without OpenGL context");
  }
  LightSet().apply();
  EXPECT_TRUE(log.contains("Cannot apply lights without OpenGL context"));
  session = tovel::Session::create(tovel::GL::ContextSettings(), parts);
  ASSERT_TRUE(session);
  EXPECT_EQ(LightSet::getCurrent().getLightCount(), 0u);
  EXPECT_EQ(Context::get()->getLightingSource()->getLightingSignature(), "");
}

TEST_F(LightGL, programsReadTheCurrentSet) {
  Lighting& lighting = Lighting::get();
  ASSERT_EQ(Context::get()->getLightingSource(), &lighting);
  tovel::GL::LightingSource& source = lighting;
  LightSet& current = LightSet::getCurrent();
  EXPECT_EQ(&current, &lighting.getCurrentSet());
  EXPECT_EQ(source.getLightingSignature(), "");
  kesh::Ref<Light> light(new Light(tovel::render::POINT));
  light->setRadius(3.f);
  current.addLight(*light);
  EXPECT_EQ(source.getLightingSignature(), "P");
  EXPECT_EQ(source.getLightingCode("P"), current.getLightingCode());
  EXPECT_EQ(source.getLightingCode(""), LightSet().getLightingCode());
  current.removeLights();
  EXPECT_EQ(source.getLightingSignature(), "");
}

}  // namespace
