/*
 * Runs the OpenGL context and the window layer under it against a real X server: opening and
 * closing, pixel formats, input and the frame loop. Input is faked at the server and turns into
 * signals while the context is updated, so the tests call pump() repeatedly until the expected
 * result arrives or the wait times out. Slots write what they receive into local vectors, which
 * are then compared as a whole, including their order. The fixture starts the window layer and
 * owns the one context that may exist. Tests that need input begin with createFocused(), because
 * key events go to the window with the focus.
 */
#include <tovel/GL/Context.h>
#include <tovel/GL/FramebufferCanvas.h>
#include <tovel/GL/Ovik/Ovik.h>

#include "LogCapture.h"
#include "XInput.h"

#include <X11/keysym.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using tovel::GL::Context;
using tovel::GL::ContextSettings;
using tovel::GL::Key;
namespace Ovik = tovel::GL::Ovik;
using test::gl::waitFor;

namespace {

// Runs one update and ignores its result; tests that care whether the loop should go on call
// update() themselves. Without a context it does nothing.
void pump() {
  if (Context* context = Context::get())
    context->update();
}

// Leaves flags at their default, which gives a window; the full-screen test sets them to 0
// instead.
ContextSettings windowed(unsigned width, unsigned height) {
  ContextSettings settings;
  settings.width = width;
  settings.height = height;
  settings.colorBits = 24;
  settings.depthBits = 24;
  return settings;
}

// The Trackable base lets a test pass the fixture as the last argument of connectFunction, which
// ties the connection to the fixture. A slot connected without it has to be deleted by hand, as
// the close request test does.
class ContextTest : public ::testing::Test, public kesh::Trackable {
protected:
  // TearDown drops only the context, so init() must also return 1 when called again in the same
  // process.
  void SetUp() override { ASSERT_EQ(Ovik::init(), 1); }
  void TearDown() override { context.reset(); }

  // A windowed context that has the keyboard focus.
  void createFocused(unsigned width = 400, unsigned height = 300) {
    context = Context::create(windowed(width, height));
    ASSERT_TRUE(context);
    // The window must be active before it is given the focus. The short settling afterwards lets
    // the resulting events pass before a test starts recording.
    ASSERT_TRUE(waitFor([] { return Ovik::isWindowActive(); }, pump));
    test::gl::giveFocus(Ovik::getNativeWindow());
    test::gl::settle(pump, 0.1);
  }

  // The context under test: tests of the context itself own it directly,
  // as a session does.
  kesh::Ptr<Context> context;
};

TEST_F(ContextTest, createOpensTheWindowAndMakesItCurrent) {
  EXPECT_EQ(Context::get(), nullptr);
  // A width of 0 is filled in from the height: 600 * 4 / 3 gives the 800 expected below.
  context = Context::create(windowed(0, 600));
  ASSERT_TRUE(context);
  EXPECT_EQ(Context::get(), context.get());
  EXPECT_EQ(context->getWidth(), 800u);
  EXPECT_EQ(context->getHeight(), 600u);
  EXPECT_STREQ(test::gl::windowTitle(Ovik::getNativeWindow()), "Tovel");
  context->setTitle("brindel - Tovel Editor");
  EXPECT_EQ(context->getTitle(), "brindel - Tovel Editor");
  // The title request is flushed, but the server may read it after the
  // test's own connection asks: wait until the server has it.
  EXPECT_TRUE(test::gl::waitFor(
      [] { return std::string(test::gl::windowTitle(Ovik::getNativeWindow())) == "brindel - Tovel Editor"; },
      [] {}))
      << test::gl::windowTitle(Ovik::getNativeWindow());
  EXPECT_FALSE(Ovik::isCursorHidden());
  EXPECT_TRUE(Context::hasMultitexture());
  EXPECT_GE(Context::getTextureUnitCount(), 1u);
  context.reset();
  EXPECT_EQ(Context::get(), nullptr);
  EXPECT_FALSE(Ovik::isWindowOpened());
}

// A hidden context's window is never shown, and the context still draws
// into a framebuffer canvas larger than its window.
TEST_F(ContextTest, hiddenContextDrawsOffscreenWithoutShowingItsWindow) {
  ContextSettings settings = windowed(32, 24);
  // Added to the default flags rather than replacing them, since flags of 0 would ask for full
  // screen.
  settings.flags |= ContextSettings::HIDDEN;
  context = Context::create(settings);
  ASSERT_TRUE(context);
  kesh::Ptr<tovel::GL::FramebufferCanvas> canvas = tovel::GL::FramebufferCanvas::create(320, 240);
  ASSERT_TRUE(canvas);
  canvas->begin();
  canvas->clearColorBuffer(kesh::ColorRGBA(0.f, 1.f, 0.f, 1.f));
  canvas->end();
  std::vector<std::uint8_t> pixels;
  canvas->readPixels(pixels);
  ASSERT_EQ(pixels.size(), 320u * 240u * 4u);
  // Row 120, column 300, four bytes per pixel, plus 1 for green: (120 * 320 + 300) * 4 + 1 =
  // 154801. The point lies outside the 32x24 window, so drawing clipped to the window's size would
  // miss it.
  EXPECT_EQ(int(pixels[(120 * 320 + 300) * 4 + 1]), 255);
  // One update first, in case updating is what would show the window.
  pump();
  EXPECT_FALSE(test::gl::isViewable(Ovik::getNativeWindow()));
}

TEST_F(ContextTest, withoutContextCapabilitiesAreRefused) {
  test::LogCapture log;
  // With a context the count is at least 1, so 0 is distinct from a real answer.
  EXPECT_EQ(Context::getTextureUnitCount(), 0u);
  EXPECT_TRUE(log.contains("Cannot query texture unit count before OpenGL context creation"));
  EXPECT_FALSE(Context::hasGLSLPrograms());
  EXPECT_FALSE(Context::hasBufferObjects());
}

TEST_F(ContextTest, fullScreenAsksForEightBitsPerChannelAndNoAlpha) {
  ContextSettings settings;
  settings.colorBits = 32;
  settings.depthBits = 32;
  settings.samples = 0;
  settings.flags = 0;
  context = Context::create(settings);
  ASSERT_TRUE(context);
  const Ovik::ContextInfo& info = Ovik::getContextInfo();
  // Of the 32 colour bits requested, 24 go to the three channels and none to alpha. For depth, 24
  // bits are enough although 32 were requested.
  EXPECT_EQ(info.redBits, 8);
  EXPECT_EQ(info.greenBits, 8);
  EXPECT_EQ(info.blueBits, 8);
  EXPECT_EQ(info.alphaBits, 0);
  EXPECT_GE(info.depthBits, 24);
  EXPECT_TRUE(Ovik::isFullScreen());
  // Xvfb's only mode is its screen.
  int x, y, w, h;
  test::gl::windowGeometry(Ovik::getNativeWindow(), x, y, w, h);
  EXPECT_EQ(Context::get()->getWidth(), unsigned(w));
  EXPECT_EQ(Context::get()->getHeight(), unsigned(h));
  // The editor needs the cursor: the context shows it again.
  EXPECT_FALSE(Ovik::isCursorHidden());
}

TEST_F(ContextTest, secondCreateFailsAndLeavesTheFirstIntact) {
  createFocused();
  Context* first = Context::get();
  test::LogCapture log;
  // Cleaning up after the failed attempt must neither close the first window nor clear
  // Context::get().
  EXPECT_FALSE(Context::create(windowed(200, 200)));
  EXPECT_TRUE(log.contains("Unable to create Ovik window"));
  EXPECT_EQ(Context::get(), first);
  EXPECT_TRUE(Ovik::isWindowOpened());
  // Input still reaches the first context.
  std::vector<Key> keys;
  first->keyPressedSignal.connectFunction([&](Key key, bool) { keys.push_back(key); }, this);
  test::gl::fakeKey(XK_g, true);
  test::gl::fakeKey(XK_g, false);
  ASSERT_TRUE(waitFor([&] { return keys.size() == 2; }, pump));
  // Letters are reported in upper case, even though the faked key was a plain g.
  EXPECT_EQ(keys[0], Key('G'));
}

// One key to fake and the value it should be reported as. The value is a long so that -1 can stand
// beside the real key values.
struct KeyCase {
  const char* name;
  unsigned long keySym;
  long key;  // -1: never reported
};
// The main Enter key is reported but the keypad's is not; keypad 5 and F13 are not reported
// either.
const KeyCase kKeys[] = {
    {"letter", XK_a, 'A'},          {"space", XK_space, tovel::GL::SPACE},
    {"escape", XK_Escape, tovel::GL::ESCAPE}, {"tab", XK_Tab, tovel::GL::TAB},
    {"enter", XK_Return, tovel::GL::ENTER},  {"delete", XK_Delete, tovel::GL::DELETE},
    {"rightCtrl", XK_Control_R, tovel::GL::RCTRL}, {"home", XK_Home, tovel::GL::HOME},
    {"left", XK_Left, tovel::GL::LEFT},      {"f1", XK_F1, tovel::GL::F1},
    {"f12", XK_F12, tovel::GL::F12},         {"keypad5", XK_KP_Begin, -1},
    {"keypadEnter", XK_KP_Enter, -1},        {"f13", XK_F13, -1},
};

class ContextKeys : public ContextTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ContextKeys, arriveAsKeyValues) {
  createFocused();
  const KeyCase& k = GetParam();
  std::vector<std::pair<long, bool>> seen;
  Context::get()->keyPressedSignal.connectFunction(
      [&](Key key, bool pressed) { seen.emplace_back(long(key), pressed); }, this);
  test::gl::fakeKey(k.keySym, true);
  // The key is still held here, so isKeyDown() can be checked before the release is sent.
  if (k.key >= 0) {
    ASSERT_TRUE(waitFor([&] { return !seen.empty(); }, pump));
    EXPECT_TRUE(Context::get()->isKeyDown(Key(k.key)));
  }
  test::gl::fakeKey(k.keySym, false);
  if (k.key < 0) {
    // F1 is a marker that arrives after whatever the tested key produced.
    test::gl::fakeKey(XK_F1, true);
    test::gl::fakeKey(XK_F1, false);
    ASSERT_TRUE(waitFor([&] { return seen.size() >= 2; }, pump));
    // Events arrive in order, so anything the tested key had produced would come before the
    // marker.
    EXPECT_EQ(seen.front().first, long(tovel::GL::F1));
    return;
  }
  ASSERT_TRUE(waitFor([&] { return seen.size() >= 2; }, pump));
  EXPECT_EQ(seen, (std::vector<std::pair<long, bool>>{{k.key, true}, {k.key, false}}));
  EXPECT_FALSE(Context::get()->isKeyDown(Key(k.key)));
}

// The names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(, ContextKeys, ::testing::ValuesIn(kKeys),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContextTest, isKeyDownConsumesAStickyRelease) {
  createFocused();
  EXPECT_FALSE(context->isKeyDown(Key(1000)));
  Ovik::setStickyKeys(true);
  test::gl::fakeKey(XK_Escape, true);
  test::gl::fakeKey(XK_Escape, false);
  // Looks at the raw state, because calling isKeyDown() while waiting would use up the sticky
  // press.
  ASSERT_TRUE(waitFor([] { return Ovik::getKeyStates()[Ovik::KEY_ESC] == Ovik::STATE_STICKY; },
                      pump));
  EXPECT_TRUE(context->isKeyDown(tovel::GL::ESCAPE));
  EXPECT_FALSE(context->isKeyDown(tovel::GL::ESCAPE));
  // The setting belongs to the window layer, not to this context, so it is put back for later
  // tests.
  Ovik::setStickyKeys(false);
}

TEST_F(ContextTest, pointerWheelAndCharactersBecomeSignals) {
  createFocused();
  std::vector<std::string> seen;
  context->cursorMovedSignal.connectFunction(
      [&](const kesh::Vector2& p) { seen.push_back("move " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y))); }, this);
  context->buttonClickedSignal.connectFunction(
      [&](unsigned b, bool down) { seen.push_back("button " + std::to_string(b) + (down ? " down" : " up")); }, this);
  context->wheelTurnedSignal.connectFunction([&](int offset) { seen.push_back("wheel " + std::to_string(offset)); }, this);
  context->characterInputSignal.connectFunction([&](wchar_t c) { seen.push_back("char " + std::to_string(int(c))); }, this);
  int x, y, w, h;
  test::gl::windowGeometry(Ovik::getNativeWindow(), x, y, w, h);
  // Faked motion uses screen coordinates, so the window's origin is added; the context reports
  // 30,20 relative to the window.
  test::gl::fakeMotion(x + 30, y + 20);
  ASSERT_TRUE(waitFor([&] { return !seen.empty(); }, pump));
  EXPECT_EQ(context->getCursorPosition(), kesh::Vector2(30.f, 20.f));
  // X button 3 arrives as button 1. X buttons 4 and 5 are the wheel: their presses give -1 and 1,
  // and their releases give nothing.
  test::gl::fakeButton(3, true);
  test::gl::fakeButton(3, false);
  test::gl::fakeButton(4, true);  // one notch forward
  test::gl::fakeButton(4, false);
  test::gl::fakeButton(5, true);
  test::gl::fakeButton(5, false);
  test::gl::fakeKey(XK_k, true);
  test::gl::fakeKey(XK_k, false);
  ASSERT_TRUE(waitFor([&] { return seen.size() >= 6; }, pump));
  // Six entries are already there; waiting a little longer lets a surplus one show up and fail the
  // comparison.
  test::gl::settle(pump, 0.1);
  EXPECT_EQ(seen, (std::vector<std::string>{"move 30,20", "button 1 down", "button 1 up",
                                            "wheel -1", "wheel 1", "char 107"}));
}

TEST_F(ContextTest, closeRequestVetoedBySlotKeepsRunning) {
  createFocused();
  int asked = 0;
  // Connected without the fixture, so that deleting the returned slot later withdraws the veto.
  auto* veto = context->closeRequestSignal.connectFunction([&] {
    ++asked;
    return false;
  });
  // Agrees to close, yet the window stays open while the other slot refuses: one veto is enough.
  context->closeRequestSignal.connectFunction([] { return true; }, this);
  test::gl::sendCloseRequest(Ovik::getNativeWindow());
  ASSERT_TRUE(waitFor([&] { return asked == 1; }, pump));
  EXPECT_TRUE(Ovik::isWindowOpened());
  EXPECT_TRUE(context->update());
  delete veto;
  test::gl::sendCloseRequest(Ovik::getNativeWindow());
  bool running = true;
  // Uses update() itself as the pump, since its false result is what ends the wait.
  ASSERT_TRUE(waitFor([&] { return !running; }, [&] { running = context->update(); }));
  EXPECT_FALSE(Ovik::isWindowOpened());
  EXPECT_FALSE(context->update());
}

TEST_F(ContextTest, frameSlotStopsTheLoopAfterAFullFrame) {
  createFocused(64, 64);
  std::vector<std::string> order;
  context->frameSignal.connectFunction([&] {
    order.push_back("frame");
    glClearColor(0.f, 1.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    return false;
  }, this);
  context->finishSignal.connectFunction([&] {
    order.push_back("finish");
    // The frame was presented: the window shows it.
    glFinish();
    char shown[16];
    // Six hex digits, two per channel, so a green pixel reads 00ff00.
    std::snprintf(shown, sizeof shown, "%06lx",
                  test::gl::windowPixel(Ovik::getNativeWindow(), 10, 10));
    order.push_back(shown);
  }, this);
  // A single update must do everything: run the frame slot, present the frame, run the finish slot
  // and then return false. Ending the loop this way does not close the window.
  EXPECT_FALSE(context->update());
  EXPECT_EQ(order, (std::vector<std::string>{"frame", "finish", "00ff00"}));
  EXPECT_TRUE(Ovik::isWindowOpened());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ContextTest, focusLossReleasesAHeldKey) {
  createFocused();
  std::vector<std::pair<long, bool>> seen;
  context->keyPressedSignal.connectFunction(
      [&](Key key, bool pressed) { seen.emplace_back(long(key), pressed); }, this);
  test::gl::fakeKey(XK_Left, true);
  ASSERT_TRUE(waitFor([&] { return context->isKeyDown(tovel::GL::LEFT); }, pump));
  // The key is still physically down, and its real release would go to whichever window has the
  // focus, so the window layer has to report a release itself.
  test::gl::stealFocus();
  ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }, pump));
  EXPECT_EQ(seen[1], std::make_pair(long(tovel::GL::LEFT), false));
  EXPECT_FALSE(context->isKeyDown(tovel::GL::LEFT));
  // Lets the key up at the server, so that it does not stay held for later tests.
  test::gl::fakeKey(XK_Left, false);
  test::gl::giveFocus(Ovik::getNativeWindow());
  ASSERT_TRUE(waitFor([] { return Ovik::isWindowActive(); }, pump));
}

}  // namespace
