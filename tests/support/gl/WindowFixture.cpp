/*
 * Brings up the window layer, the name registry and the session in that order, and takes the last
 * two down in reverse.
 */
#include "WindowFixture.h"

#include <tovel/GL/Ovik/Ovik.h>

#include <GL/gl.h>

namespace test::gl {

void WindowFixture::SetUp() {
  ASSERT_EQ(tovel::GL::Ovik::init(), 1);
  // A second SetUp within a test keeps the registry it has.
  if (!names)
    names = std::make_unique<test::CurrentNames>();
  session = tovel::Session::create(settings, parts);
  ASSERT_TRUE(session);
}

void WindowFixture::TearDown() {
  // Must come before the session's reset, as glGetError needs a current context.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  session.reset();
  names.reset();
}

WindowFixture::Pixel WindowFixture::pixelAt(int x, int y) {
  unsigned char p[4] = {};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2]};
}

}  // namespace test::gl
