#pragma once

// Real input for window tests: a second X connection that drives the
// server through XTest (as a user would) or sends synthetic events to a
// window, plus waiting helpers that pump the window layer until something
// happened or a time-out passed. Never sync with a fixed sleep alone.

#include <functional>
#include <vector>

namespace test::gl {

// The test's own X connection, opened on first use.
struct XConnection;
XConnection& connection();

// XTest: the server sees these as coming from the keyboard and mouse. A
// KeySym the keyboard map lacks is bound to a spare key code first.
void fakeKey(unsigned long keySym, bool press);
void fakeButton(unsigned button, bool press);
// Root window coordinates.
void fakeMotion(int x, int y);

// XSendEvent to a window: key events with a chosen time stamp (to build
// auto-repeat sequences) and the window manager's close request.
void sendKey(unsigned long window, unsigned long keySym, bool press, unsigned long time);
void sendCloseRequest(unsigned long window);
// What a window manager's force-quit does: the server closes the
// connection of the client that made the window.
void killClient(unsigned long window);

// Gives the keyboard focus to a window of the test's own, mapped at the
// corner of the screen; giveFocus hands it back.
void stealFocus();
void giveFocus(unsigned long window);

// The root position of the pointer, and a window's root position and size.
void pointerPosition(int& x, int& y);
void windowGeometry(unsigned long window, int& x, int& y, int& width, int& height);
// Moves the pointer to (x, y) in widget coordinates of `window` (origin at
// the bottom left of a window `height` pixels high) and calls waitForCursor
// with the window position (origin top left) it must arrive at. When the
// pointer is there already it steps aside first, so the window sees a motion.
void moveInWindow(unsigned long window, unsigned height, float x, float y,
                  const std::function<void(float, float)>& waitForCursor);
bool isOverrideRedirect(unsigned long window);
// Whether the window is mapped and all its ancestors too.
bool isViewable(unsigned long window);
// The window title as the window system holds it.
const char* windowTitle(unsigned long window);

// What the window shows at (x, y) from its top left, as 0xRRGGBB (on a
// 24-bit TrueColor screen such as Xvfb's): the presented frame, not GL's
// buffers.
unsigned long windowPixel(unsigned long window, int x, int y);
// The same for the window's top left width x height pixels, row by row
// from the top; empty when the window cannot be read.
std::vector<unsigned long> windowPixels(unsigned long window, int width, int height);

// Flushes the test connection, then calls pump and checks condition until
// it holds or timeoutSeconds passed. Returns the condition's last value.
bool waitFor(const std::function<bool()>& condition, const std::function<void()>& pump,
             double timeoutSeconds = 5.0);
// Keeps pumping for a short settle time so that late events arrive too;
// for checks that something did NOT happen.
void settle(const std::function<void()>& pump, double seconds = 0.3);

// Temporarily binds a spare key code to a KeySym the keyboard map lacks.
// Returns the KeySym's code (existing or spare).
unsigned bindKeySym(unsigned long keySym);

}  // namespace test::gl
