/*
 * Tests the window layer directly, below Context, with a real X server. Callbacks are plain
 * functions and cannot capture anything, so they append short texts to the global events list,
 * which the tests search or compare as a whole. The usual path is openWindowed, then synthetic
 * input, then waitFor with pump until a given text appears. The order matters: callbacks are
 * installed on an open window, and the list is cleared once the focus has settled. The fixture
 * closes the window after each test, since the layer allows only one at a time.
 */
#include <tovel/GL/Ovik/Ovik.h>

#include "XInput.h"

#include <X11/keysym.h>
#include <X11/XF86keysym.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ovik = tovel::GL::Ovik;
using test::gl::waitFor;

namespace {

// Everything the callbacks reported, as short texts ("key 65 1").
std::vector<std::string> events;
// What onClose answers: 0 refuses the request and keeps the window, 1 lets it close. SetUp puts it
// back to 1.
int closeAnswer = 1;

void onSize(int w, int h) { events.push_back("size " + std::to_string(w) + " " + std::to_string(h)); }
int onClose() {
  events.push_back("close");
  return closeAnswer;
}
// The action is 1 for a press and 0 for a release, so "key 65 0" is the A key going up.
void onKey(int k, int a) { events.push_back("key " + std::to_string(k) + " " + std::to_string(a)); }
void onChar(int c, int a) { events.push_back("char " + std::to_string(c) + " " + std::to_string(a)); }
void onButton(int b, int a) { events.push_back("button " + std::to_string(b) + " " + std::to_string(a)); }
void onCursor(int x, int y) { events.push_back("cursor " + std::to_string(x) + " " + std::to_string(y)); }
void onWheel(int p) { events.push_back("wheel " + std::to_string(p)); }

// True as soon as the exact text occurs anywhere in the list; order and repeats are left to count
// and to whole-list comparisons.
bool seen(const std::string& e) {
  for (auto& s : events)
    if (s == e)
      return true;
  return false;
}
int count(const std::string& e) {
  int n = 0;
  for (auto& s : events)
    n += s == e;
  return n;
}

// Callbacks run inside pollEvents, on the test's own thread, so events needs no lock.
void pump() { Ovik::pollEvents(); }

void installAll() {
  Ovik::setWindowSizeCallback(onSize);
  Ovik::setWindowCloseCallback(onClose);
  Ovik::setKeyCallback(onKey);
  Ovik::setCharacterCallback(onChar);
  Ovik::setMouseButtonCallback(onButton);
  Ovik::setCursorPositionCallback(onCursor);
  Ovik::setWheelCallback(onWheel);
}

class OvikWindow : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(Ovik::init(), 1);
    events.clear();
    closeAnswer = 1;
  }
  // Also runs after tests that have already closed their window, so closeWindow must accept that.
  void TearDown() override {
    Ovik::closeWindow();
    EXPECT_FALSE(Ovik::isWindowOpened());
  }
  void openWindowed(int w = 320, int h = 240) {
    // The numbers after the size are the bits for red, green, blue, alpha, depth and stencil.
    ASSERT_EQ(Ovik::openWindow(w, h, 8, 8, 8, 0, 24, 0, Ovik::WINDOW), 1);
    installAll();
    // The window has the focus once it says so.
    ASSERT_TRUE(waitFor([] { return Ovik::isWindowActive(); }, pump));
    test::gl::giveFocus(Ovik::getNativeWindow());
    test::gl::settle(pump, 0.1);
    // Comes last because installing the size, cursor and wheel callbacks reports their current
    // values at once, and tests compare the list from empty.
    events.clear();
  }
};

TEST_F(OvikWindow, sizeDefaultsFollowFourToThree) {
  struct Case { int w, h, wantW, wantH; };
  // A missing side follows from the other: 600 * 4 / 3 = 800 and 400 * 3 / 4 = 300. With neither
  // given the size is 640x480, and negative values count as missing.
  for (Case c : {Case{0, 600, 800, 600}, Case{0, 0, 640, 480}, Case{400, 0, 400, 300},
                 Case{-5, -5, 640, 480}}) {
    ASSERT_EQ(Ovik::openWindow(c.w, c.h, 8, 8, 8, 0, 16, 0, Ovik::WINDOW), 1);
    int w = 0, h = 0;
    Ovik::getWindowSize(w, h);
    EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h;
    int x, y, xw, xh;
    // Asks the X server as well, so the layer's own record and the real window must agree.
    test::gl::windowGeometry(Ovik::getNativeWindow(), x, y, xw, xh);
    EXPECT_EQ(xw, c.wantW);
    EXPECT_EQ(xh, c.wantH);
    EXPECT_STREQ(test::gl::windowTitle(Ovik::getNativeWindow()), "Ovik Window");
    // A second window would be refused, so each round closes its own.
    Ovik::closeWindow();
  }
}

TEST_F(OvikWindow, refusesBadModeSecondWindowAndUninitialisedLayer) {
  EXPECT_EQ(Ovik::openWindow(320, 240, 8, 8, 8, 0, 0, 0, 0x10003), 0);
  ASSERT_EQ(Ovik::openWindow(320, 240, 8, 8, 8, 0, 0, 0, Ovik::WINDOW), 1);
  unsigned long first = Ovik::getNativeWindow();
  // The refusal must leave the first window open and unchanged.
  EXPECT_EQ(Ovik::openWindow(320, 240, 8, 8, 8, 0, 0, 0, Ovik::WINDOW), 0);
  EXPECT_TRUE(Ovik::isWindowOpened());
  EXPECT_EQ(Ovik::getNativeWindow(), first);
  Ovik::closeWindow();
  ASSERT_EQ(Ovik::terminate(), 1);
  EXPECT_FALSE(Ovik::isInitialized());
  EXPECT_EQ(Ovik::openWindow(320, 240, 8, 8, 8, 0, 0, 0, Ovik::WINDOW), 0);
  // Starts the layer again after the deliberate terminate, so that TearDown finds it initialised.
  ASSERT_EQ(Ovik::init(), 1);
}

TEST_F(OvikWindow, settersCallSizeCursorAndWheelAtOnce) {
  ASSERT_EQ(Ovik::openWindow(300, 200, 8, 8, 8, 0, 0, 0, Ovik::WINDOW), 1);
  Ovik::setWindowSizeCallback(onSize);
  Ovik::setCursorPositionCallback(onCursor);
  Ovik::setWheelCallback(onWheel);
  Ovik::setKeyCallback(onKey);
  // Four callbacks are set but only three report: a key callback has no current value to hand
  // over. The list was emptied in SetUp, so these are all the calls made.
  EXPECT_EQ(events, (std::vector<std::string>{"size 300 200", "cursor 0 0", "wheel 0"}));
}

TEST_F(OvikWindow, readsBackTheContextAndItsExtensions) {
  ASSERT_EQ(Ovik::openWindow(320, 240, 8, 8, 8, 0, 24, 8, Ovik::WINDOW), 1);
  const Ovik::ContextInfo& info = Ovik::getContextInfo();
  EXPECT_EQ(info.redBits, 8);
  EXPECT_EQ(info.greenBits, 8);
  EXPECT_EQ(info.blueBits, 8);
  EXPECT_EQ(info.depthBits, 24);
  EXPECT_EQ(info.stencilBits, 8);
  int major = 0, minor = 0, revision = 0;
  Ovik::getGLVersion(major, minor, revision);
  EXPECT_GE(major, 1);
  EXPECT_EQ(Ovik::extensionSupported("GL_ARB_multitexture"), 1);
  // Names must match as a whole. This one is only the beginning of a supported name, and a plain
  // substring search would accept it; two names joined by a space are refused as well.
  EXPECT_EQ(Ovik::extensionSupported("GL_ARB_multi"), 0);
  EXPECT_EQ(Ovik::extensionSupported("GL_ARB_multitexture GL_ARB_imaging"), 0);
  EXPECT_EQ(Ovik::extensionSupported(""), 0);
  // GLX extensions are found through the same call as GL ones.
  EXPECT_EQ(Ovik::extensionSupported("GLX_ARB_get_proc_address"), 1);
}

// Real key presses through the server, one row per key.
struct KeyCase {
  const char* name;
  unsigned long keySym;
  int code;
};
// Printable keys use their upper-case character code and the others numbers from 257 up; F1 to F12
// run from 258 to 269. The keypad rows name the symbols the keys have without Num Lock, such as
// Insert for 0, yet they must report the keypad codes: 302 for 0 and 302 + 7 = 309 for 7.
const KeyCase kKeys[] = {
    {"letter", XK_a, 'A'},        {"digit", XK_7, '7'},           {"space", XK_space, 32},
    {"escape", XK_Escape, 257},   {"f1", XK_F1, 258},             {"f12", XK_F12, 269},
    {"up", XK_Up, 283},           {"rightShift", XK_Shift_R, 288}, {"leftCtrl", XK_Control_L, 289},
    {"leftAlt", XK_Alt_L, 291},   {"tab", XK_Tab, 293},           {"enter", XK_Return, 294},
    {"backspace", XK_BackSpace, 295}, {"delete", XK_Delete, 297}, {"pageDown", XK_Next, 299},
    {"end", XK_End, 301},         {"keypad0", XK_KP_Insert, 302}, {"keypad7", XK_KP_Home, 309},
    {"keypadDivide", XK_KP_Divide, 312}, {"keypadAdd", XK_KP_Add, 315},
    {"keypadDecimal", XK_KP_Delete, 316}, {"keypadEnter", XK_KP_Enter, 318},
};

class OvikKeys : public OvikWindow, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(OvikKeys, pressAndReleaseReportTheNativeCode) {
  openWindowed();
  const KeyCase& k = GetParam();
  test::gl::fakeKey(k.keySym, true);
  std::string press = "key " + std::to_string(k.code) + " 1";
  ASSERT_TRUE(waitFor([&] { return seen(press); }, pump)) << events.size();
  // Read while the key is still held, before the release is sent.
  EXPECT_EQ(Ovik::getKeyStates()[k.code], Ovik::STATE_PRESSED);
  test::gl::fakeKey(k.keySym, false);
  std::string release = "key " + std::to_string(k.code) + " 0";
  ASSERT_TRUE(waitFor([&] { return seen(release); }, pump));
  EXPECT_EQ(Ovik::getKeyStates()[k.code], Ovik::STATE_RELEASED);
  // However long the waiting took, the held key may report only one press.
  EXPECT_EQ(count(press), 1);
}

INSTANTIATE_TEST_SUITE_P(, OvikKeys, ::testing::ValuesIn(kKeys),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OvikWindow, altGrReportsRightAltOnly) {
  openWindowed();
  unsigned long altGr = XK_ISO_Level3_Shift;
  test::gl::fakeKey(altGr, true);
  test::gl::fakeKey(altGr, false);
  ASSERT_TRUE(waitFor([] { return seen("key 292 0"); }, pump));
  // The exact list shows that AltGr brings no Control key and no character along.
  EXPECT_EQ(events, (std::vector<std::string>{"key 292 1", "key 292 0"}));
}

TEST_F(OvikWindow, charactersComeThroughTheInputMethodInLatin1) {
  openWindowed();
  test::gl::fakeKey(XK_a, true);
  test::gl::fakeKey(XK_a, false);
  // Characters are reported for the release too, after the key event, so this text marks the end
  // of the keystroke.
  ASSERT_TRUE(waitFor([] { return seen("char 97 0"); }, pump));
  EXPECT_EQ(count("char 97 1"), 1);
  // Shift gives the upper-case character but the same key code.
  test::gl::fakeKey(XK_Shift_L, true);
  test::gl::fakeKey(XK_b, true);
  test::gl::fakeKey(XK_b, false);
  test::gl::fakeKey(XK_Shift_L, false);
  // Left Shift is released last, so its release, code 287, means that everything before it has
  // been handled.
  ASSERT_TRUE(waitFor([] { return seen("key 287 0"); }, pump));
  EXPECT_TRUE(seen("char 66 1"));
  EXPECT_TRUE(seen("key 66 1"));
  // A Latin-1 letter: its key reports the upper-case form, the character
  // stays as typed; a key outside Latin-1 reports neither.
  events.clear();
  // Puts the symbol on a key first, as the keyboard layout need not contain it.
  test::gl::bindKeySym(XK_eacute);
  test::gl::fakeKey(XK_eacute, true);
  test::gl::fakeKey(XK_eacute, false);
  ASSERT_TRUE(waitFor([] { return seen("key 201 0"); }, pump));
  EXPECT_TRUE(seen("key 201 1"));
  EXPECT_TRUE(seen("char 233 1"));
  events.clear();
  test::gl::bindKeySym(XK_EuroSign);
  test::gl::fakeKey(XK_EuroSign, true);
  test::gl::fakeKey(XK_EuroSign, false);
  // No event is expected, so there is nothing to wait for; settling gives a wrong one time to
  // arrive. The events.front() below is evaluated only when the check fails, and then the list is
  // not empty.
  test::gl::settle(pump);
  EXPECT_TRUE(events.empty()) << events.front();
}

TEST_F(OvikWindow, autoRepeatGivesOnePressWhileRepeatIsOff) {
  openWindowed();
  // These events are sent to the window with chosen time stamps, because the form of a repeat
  // depends on them and a really held key would leave them to the server.
  unsigned long w = Ovik::getNativeWindow();
  // Detectable auto-repeat: press, press, press, release.
  test::gl::sendKey(w, XK_x, true, 1000);
  test::gl::sendKey(w, XK_x, true, 1030);
  test::gl::sendKey(w, XK_x, true, 1060);
  test::gl::sendKey(w, XK_x, false, 1090);
  ASSERT_TRUE(waitFor([] { return seen("key 88 0"); }, pump));
  EXPECT_EQ(count("key 88 1"), 1);
  EXPECT_EQ(count("char 120 1"), 1);
  // The classic form: release and press with the same time stamp.
  events.clear();
  test::gl::sendKey(w, XK_x, true, 2000);
  test::gl::sendKey(w, XK_x, false, 2030);
  // Shares the time 2030 with the release before it, which marks the pair as a repeat, so both are
  // dropped. What remains is the press at 2000 and the release at 2090.
  test::gl::sendKey(w, XK_x, true, 2030);
  test::gl::sendKey(w, XK_x, false, 2090);
  ASSERT_TRUE(waitFor([] { return seen("key 88 0"); }, pump));
  EXPECT_EQ(events, (std::vector<std::string>{"key 88 1", "char 120 1", "key 88 0", "char 120 0"}));
  // With key repeat on every repeat is a press.
  events.clear();
  Ovik::setKeyRepeat(true);
  test::gl::sendKey(w, XK_x, true, 3000);
  test::gl::sendKey(w, XK_x, true, 3030);
  test::gl::sendKey(w, XK_x, false, 3060);
  ASSERT_TRUE(waitFor([] { return seen("key 88 0"); }, pump));
  // The presses at 3000 and 3030 both count now, for the key and for its character.
  EXPECT_EQ(count("key 88 1"), 2);
  EXPECT_EQ(count("char 120 1"), 2);
}

TEST_F(OvikWindow, stickyKeysKeepAReleaseUntilRead) {
  openWindowed();
  Ovik::setStickyKeys(true);
  test::gl::fakeKey(XK_q, true);
  test::gl::fakeKey(XK_q, false);
  ASSERT_TRUE(waitFor([] { return seen("key 81 0"); }, pump));
  // The key is up, but its state stays sticky so that a program polling rarely does not miss a
  // short press. Turning the mode off clears such leftovers to released.
  EXPECT_EQ(Ovik::getKeyStates()['Q'], Ovik::STATE_STICKY);
  Ovik::setStickyKeys(false);
  EXPECT_EQ(Ovik::getKeyStates()['Q'], Ovik::STATE_RELEASED);
}

TEST_F(OvikWindow, eitherShiftGoingUpReleasesBoth) {
  openWindowed();
  test::gl::fakeKey(XK_Shift_L, true);
  test::gl::fakeKey(XK_Shift_R, true);
  test::gl::fakeKey(XK_Shift_R, false);
  // Only the right Shift went up, yet both releases are reported while the left one is still held.
  ASSERT_TRUE(waitFor([] { return seen("key 287 0") && seen("key 288 0"); }, pump));
  test::gl::fakeKey(XK_Shift_L, false);
  test::gl::settle(pump);
  // The real release of the left Shift comes later and must not be reported a second time.
  EXPECT_EQ(count("key 287 0"), 1);
}

TEST_F(OvikWindow, losingFocusReleasesHeldKeysAndButtons) {
  openWindowed();
  int x, y, w, h;
  test::gl::windowGeometry(Ovik::getNativeWindow(), x, y, w, h);
  // Moves the pointer over the window first, so that the button press goes to it.
  test::gl::fakeMotion(x + 50, y + 50);
  test::gl::fakeKey(XK_d, true);
  test::gl::fakeButton(1, true);
  ASSERT_TRUE(waitFor([] { return seen("key 68 1") && seen("button 0 1"); }, pump));
  // The keys are still physically down, so releases found after this can only come from the loss
  // of focus.
  events.clear();
  test::gl::stealFocus();
  ASSERT_TRUE(waitFor([] { return !Ovik::isWindowActive(); }, pump));
  EXPECT_TRUE(seen("key 68 0"));
  EXPECT_TRUE(seen("button 0 0"));
  EXPECT_EQ(Ovik::getKeyStates()['D'], Ovik::STATE_RELEASED);
  EXPECT_EQ(Ovik::getButtonStates()[0], Ovik::STATE_RELEASED);
  // Lets go of the button and key on the server, so that they are not held into the next test.
  test::gl::fakeButton(1, false);
  test::gl::fakeKey(XK_d, false);
  test::gl::giveFocus(Ovik::getNativeWindow());
  ASSERT_TRUE(waitFor([] { return Ovik::isWindowActive(); }, pump));
}

TEST_F(OvikWindow, buttonsMotionAndWheel) {
  openWindowed();
  int x, y, w, h;
  test::gl::windowGeometry(Ovik::getNativeWindow(), x, y, w, h);
  test::gl::fakeMotion(x + 100, y + 40);
  ASSERT_TRUE(waitFor([] { return seen("cursor 100 40"); }, pump));
  int cx, cy;
  Ovik::getCursorPosition(cx, cy);
  EXPECT_EQ(cx, 100);
  EXPECT_EQ(cy, 40);
  struct Case { unsigned xButton; int button; };
  // X numbers the right button 3 and the middle one 2, while the layer has right as 1 and middle
  // as 2. X buttons 8 and 9 follow as 3 and 4, because 4 to 7 are used for scrolling.
  for (Case c : {Case{1, 0}, Case{3, 1}, Case{2, 2}, Case{8, 3}, Case{9, 4}}) {
    test::gl::fakeButton(c.xButton, true);
    test::gl::fakeButton(c.xButton, false);
    std::string release = "button " + std::to_string(c.button) + " 0";
    EXPECT_TRUE(waitFor([&] { return seen(release); }, pump)) << c.xButton;
    EXPECT_TRUE(seen("button " + std::to_string(c.button) + " 1"));
  }
  events.clear();
  test::gl::fakeButton(4, true);
  test::gl::fakeButton(4, false);
  test::gl::fakeButton(4, true);
  test::gl::fakeButton(4, false);
  test::gl::fakeButton(5, true);
  test::gl::fakeButton(5, false);
  ASSERT_TRUE(waitFor([] { return events.size() >= 3; }, pump));
  test::gl::settle(pump, 0.1);
  // The callback gets the running position, not the step: 0 + 1 = 1, then 2, then back to 1. Each
  // notch is a press and a release, and only one of them counts.
  EXPECT_EQ(events, (std::vector<std::string>{"wheel 1", "wheel 2", "wheel 1"}));
  EXPECT_EQ(Ovik::getWheelPosition(), 1);
}

TEST_F(OvikWindow, closeRequestRefusedByCallbackKeepsWindow) {
  openWindowed();
  closeAnswer = 0;
  test::gl::sendCloseRequest(Ovik::getNativeWindow());
  // Waits for the callback first; checking that the window is open before the request arrived
  // would prove nothing.
  ASSERT_TRUE(waitFor([] { return seen("close"); }, pump));
  EXPECT_TRUE(Ovik::isWindowOpened());
  closeAnswer = 1;
  test::gl::sendCloseRequest(Ovik::getNativeWindow());
  ASSERT_TRUE(waitFor([] { return !Ovik::isWindowOpened(); }, pump));
  EXPECT_EQ(count("close"), 2);
}

TEST_F(OvikWindow, closeRequestWithoutCallbackCloses) {
  ASSERT_EQ(Ovik::openWindow(320, 240, 8, 8, 8, 0, 0, 0, Ovik::WINDOW), 1);
  // With no close callback set in this test, the request is granted.
  test::gl::sendCloseRequest(Ovik::getNativeWindow());
  ASSERT_TRUE(waitFor([] { return !Ovik::isWindowOpened(); }, pump));
}

// Xvfb offers one mode, its screen size, so that is what a full-screen
// window gets whatever it asks for.
TEST_F(OvikWindow, fullScreenCoversTheScreenWithAHiddenRelativeCursor) {
  ASSERT_EQ(Ovik::openWindow(640, 480, 8, 8, 8, 0, 24, 0, Ovik::FULLSCREEN), 1);
  installAll();
  unsigned long window = Ovik::getNativeWindow();
  int x, y, w, h;
  test::gl::windowGeometry(window, x, y, w, h);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  int ww, wh;
  Ovik::getWindowSize(ww, wh);
  EXPECT_EQ(ww, w);
  EXPECT_EQ(wh, h);
  EXPECT_GE(w, 640);
  // Override-redirect keeps the window manager from placing or decorating the window, so it can
  // cover the whole screen.
  EXPECT_TRUE(test::gl::isOverrideRedirect(window));
  EXPECT_TRUE(Ovik::isCursorHidden());
  int px, py;
  test::gl::pointerPosition(px, py);
  // The pointer is parked in the centre, which leaves room to measure movement in every direction.
  EXPECT_EQ(px, w / 2);
  EXPECT_EQ(py, h / 2);

  ASSERT_TRUE(waitFor([] { return Ovik::isWindowActive(); }, pump));
  test::gl::settle(pump, 0.1);
  events.clear();
  // Moving by (+10, +5) moves the reported cursor by as much from 0, and
  // the system cursor returns to the centre.
  test::gl::fakeMotion(w / 2 + 10, h / 2 + 5);
  ASSERT_TRUE(waitFor([] { return seen("cursor 10 5"); }, pump));
  // The next motion is measured from the centre, so it must wait until the pointer is back there.
  ASSERT_TRUE(waitFor([&] {
    test::gl::pointerPosition(px, py);
    return px == w / 2 && py == h / 2;
  }, pump));
  // Adds (-4, +1) to the reported (10, 5), which gives 6 6.
  test::gl::fakeMotion(w / 2 - 4, h / 2 + 1);
  ASSERT_TRUE(waitFor([] { return seen("cursor 6 6"); }, pump));

  // Focus away shows the cursor; back again hides it.
  test::gl::stealFocus();
  // Losing the focus also iconifies a full-screen window; both effects are undone when the focus
  // returns.
  ASSERT_TRUE(waitFor([] { return !Ovik::isWindowActive(); }, pump));
  EXPECT_FALSE(Ovik::isCursorHidden());
  EXPECT_TRUE(Ovik::isWindowIconified());
  test::gl::giveFocus(window);
  ASSERT_TRUE(waitFor([] { return Ovik::isWindowActive(); }, pump));
  EXPECT_TRUE(Ovik::isCursorHidden());
  EXPECT_FALSE(Ovik::isWindowIconified());
  // Shows the cursor on request even while the full-screen window is active.
  Ovik::enableCursor();
  EXPECT_FALSE(Ovik::isCursorHidden());
}

}  // namespace
