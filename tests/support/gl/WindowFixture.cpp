/*
 * Opens the window layer and then a context from settings before each test; afterwards reads
 * glGetError while the context still exists, and only then destroys it.
 */
#include "WindowFixture.h"

#include <tovel/GL/Ovik/Ovik.h>

#include <GL/gl.h>

namespace test::gl {

void WindowFixture::SetUp() {
  ASSERT_EQ(tovel::GL::Ovik::init(), 1);
  ASSERT_TRUE(tovel::GL::Context::create(settings));
}

void WindowFixture::TearDown() {
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  tovel::GL::Context::destroy();
}

WindowFixture::Pixel WindowFixture::pixelAt(int x, int y) {
  unsigned char p[4] = {};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2]};
}

}  // namespace test::gl
