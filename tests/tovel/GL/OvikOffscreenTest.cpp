// The window layer without a display: the offscreen fallback that renders
// take, through EGL. Needs no X server.

#include <tovel/GL/Context.h>
#include <tovel/GL/Ovik/Ovik.h>

#include "CurrentNames.h"
#include "DisplayVariable.h"
#include "LogCapture.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ovik = tovel::GL::Ovik;

namespace {

// DISPLAY unset and the fallback on for its lifetime.
class NoDisplay {
public:
  // The member below is built before this body runs, so DISPLAY is already unset when the fallback
  // goes on.
  NoDisplay() { Ovik::setOffscreenFallback(true); }
  // This body runs before the member is destroyed, so the layer is shut down while DISPLAY is
  // still unset. The result is dropped because a test may have terminated already, or its init()
  // may have failed.
  ~NoDisplay() {
    (void)Ovik::terminate();
    // The flag belongs to the layer and not to this object, so left on it would carry over into
    // later tests.
    Ovik::setOffscreenFallback(false);
  }

private:
  test::DisplayVariable unset{nullptr};
};

TEST(OvikOffscreen, startsWithoutADisplayAndOpensHiddenWindowsOnly) {
  NoDisplay noDisplay;
  test::LogCapture log;
  ASSERT_EQ(Ovik::init(), 1);
  EXPECT_TRUE(Ovik::isOffscreen());
  EXPECT_TRUE(log.texts().empty());

  // No hidden hint is set yet, so both visible modes must be refused, each with a return of 0 and
  // one log line.
  EXPECT_EQ(Ovik::openWindow(64, 48, 8, 8, 8, 0, 24, 8, Ovik::WINDOW), 0);
  EXPECT_EQ(Ovik::openWindow(64, 48, 8, 8, 8, 0, 24, 8, Ovik::FULLSCREEN), 0);
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"Cannot show a window without a display",
                                                   "Cannot show a window without a display"}));
  EXPECT_FALSE(Ovik::isWindowOpened());

  // The hint has to come before openWindow(). The arguments are the same as in the refused call
  // above, so the hint alone makes the difference.
  Ovik::openWindowHint(Ovik::WINDOW_HIDDEN, 1);
  ASSERT_EQ(Ovik::openWindow(64, 48, 8, 8, 8, 0, 24, 8, Ovik::WINDOW), 1);
  int width = 0, height = 0;
  Ovik::getWindowSize(width, height);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 48);
  // The sizes asked for are minimums: the configuration chosen may have more bits, so these
  // compare with at least.
  EXPECT_GE(Ovik::getContextInfo().redBits, 8);
  EXPECT_GE(Ovik::getContextInfo().depthBits, 24);
  EXPECT_EQ(Ovik::getNativeWindow(), 0u);
  EXPECT_TRUE(Ovik::extensionSupported("EGL_KHR_surfaceless_context") ||
              Ovik::extensionSupported("EGL_KHR_create_context"));
  // Events, titles and presenting are there to call, and do nothing.
  Ovik::setWindowTitle("offscreen");
  Ovik::pollEvents();
  Ovik::swapBuffers();
  EXPECT_TRUE(Ovik::isWindowOpened());
  Ovik::closeWindow();
  EXPECT_FALSE(Ovik::isWindowOpened());
  // The guard's destructor calls terminate() a second time after this.
  EXPECT_EQ(Ovik::terminate(), 1);
  EXPECT_FALSE(Ovik::isInitialized());
}

// The whole context on top, with its extension loader: GL calls through
// it draw, and what is drawn reads back.
TEST(OvikOffscreen, aContextDrawsThroughTheExtensionLoader) {
  NoDisplay noDisplay;
  test::CurrentNames names;
  ASSERT_EQ(Ovik::init(), 1);
  tovel::GL::ContextSettings settings;
  settings.width = 32;
  settings.height = 16;
  settings.colorBits = 24;
  settings.depthBits = 24;
  settings.flags = tovel::GL::ContextSettings::WINDOWED | tovel::GL::ContextSettings::HIDDEN;
  {
    // The capture is declared before the context and so outlives it. The block ends the context's
    // life before the window is checked below.
    test::LogCapture log;
    kesh::Ptr<tovel::GL::Context> context = tovel::GL::Context::create(settings);
    ASSERT_TRUE(context);
    EXPECT_TRUE(log.texts().empty());
    EXPECT_TRUE(tovel::GL::Context::hasGLSLPrograms());
    EXPECT_TRUE(tovel::GL::Context::hasBufferObjects());
    EXPECT_TRUE(context->update());

    GLuint framebuffer = 0, colour = 0;
    // Drawing goes to a 4 by 4 framebuffer object of the test's own, so the result does not depend
    // on the window's default framebuffer.
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 4);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {0, 0, 0, 0};
    glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // 0.25 * 255 is 63.75, 0.5 * 255 is 127.5 and 0.75 * 255 is 191.25. The tolerance of 1 allows
    // for either rounding.
    EXPECT_NEAR(pixel[0], 64, 1);
    EXPECT_NEAR(pixel[1], 128, 1);
    EXPECT_NEAR(pixel[2], 191, 1);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(1, &colour);
    glDeleteFramebuffers(1, &framebuffer);
  }
  EXPECT_FALSE(Ovik::isWindowOpened());
}

// Without the fallback nothing changes: no display is a failure.
TEST(OvikOffscreen, isNeverTakenUnasked) {
  NoDisplay noDisplay;
  // Takes back what the guard has just switched on, which leaves only the unset DISPLAY.
  Ovik::setOffscreenFallback(false);
  test::LogCapture log;
  EXPECT_EQ(Ovik::init(), 0);
  EXPECT_FALSE(Ovik::isOffscreen());
  EXPECT_EQ(log.texts(), std::vector<std::string>{"Cannot open display: DISPLAY is not set"});
}

}  // namespace
