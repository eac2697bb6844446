#pragma once

// The window every GL test draws into: the native window layer and a
// session (tovel/Session.h) of the size and the parts the test asks for,
// made afresh for each test and taken down after it, with a check that the
// test left no GL error. Unless the test made a library or an engine first,
// a name registry of the test's own lists what the session names. A test may close the window (session.reset()) and
// open a new one (SetUp again) on the way.
// No GL header here: tests include gl.h or glew.h as they need, in the
// order glew asks for.

#include "CurrentNames.h"

#include <tovel/GL/Context.h>
#include <tovel/Session.h>

#include <kesh/Ptr.h>

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace test::gl {

class WindowFixture : public ::testing::Test {
public:
  // A colour read back from the frame buffer: red, green, blue.
  using Pixel = std::array<int, 3>;

protected:
  explicit WindowFixture(unsigned width = 64, unsigned height = 48,
                         tovel::Session::Parts parts = tovel::Session::CONTEXT)
      : parts(parts) {
    settings.width = width;
    settings.height = height;
    settings.colorBits = 24;
  }

  void SetUp() override;
  void TearDown() override;

  // The colour at (x, y) of the buffer being drawn, y upwards.
  static Pixel pixelAt(int x, int y);

  tovel::GL::ContextSettings settings;
  tovel::Session::Parts parts;
  std::unique_ptr<test::CurrentNames> names;
  kesh::Ptr<tovel::Session> session;
};

}  // namespace test::gl
