#pragma once

// The window every GL test draws into: the native window layer and a
// context of the size the test asks for, made afresh for each test and
// taken down after it, with a check that the test left no GL error.

#include <tovel/GL/Context.h>
#include <tovel/GL/Ovik/Ovik.h>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>

namespace test::gl {

class WindowFixture : public ::testing::Test {
public:
  // A colour read back from the frame buffer: red, green, blue.
  using Pixel = std::array<int, 3>;

protected:
  explicit WindowFixture(unsigned width = 64, unsigned height = 48) {
    settings.width = width;
    settings.height = height;
    settings.colorBits = 24;
  }

  void SetUp() override {
    ASSERT_EQ(tovel::GL::Ovik::init(), 1);
    ASSERT_TRUE(tovel::GL::Context::create(settings));
  }
  void TearDown() override {
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    tovel::GL::Context::destroy();
  }

  // The colour at (x, y) of the buffer being drawn, y upwards.
  static Pixel pixelAt(int x, int y) {
    unsigned char p[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
  }

  tovel::GL::ContextSettings settings;
};

}  // namespace test::gl
