/*
 * Drives and inspects windows over an X connection separate from that of the window under test.
 * Every helper goes through connection(), which opens it on first use and keeps it, with the focus
 * window and the last title read, for the rest of the run. Helpers that change something end in
 * XSync, so the server has handled the request when they return. The window under test still has
 * to fetch its own events, which is why the waiting helpers call a pump.
 */
#include "XInput.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace test::gl {

// State shared by the helpers; focusThief is 0 until stealFocus first makes the window.
struct XConnection {
  Display* display = nullptr;
  Window focusThief = 0;
  std::string title;
};

XConnection& connection() {
  static XConnection c;
  if (!c.display) {
    // A null name means the display in DISPLAY. After a failure the pointer stays null, so the
    // next call tries again.
    c.display = XOpenDisplay(nullptr);
    if (!c.display)
      throw std::runtime_error("tests need an X display");
  }
  return c;
}

namespace {
Display* dpy() {
  return connection().display;
}
}  // namespace

unsigned bindKeySym(unsigned long keySym) {
  KeyCode code = XKeysymToKeycode(dpy(), keySym);
  if (code)
    return code;
  int min, max;
  XDisplayKeycodes(dpy(), &min, &max);
  int perCode = 0;
  // One flat table with perCode entries for each key code, starting at min: code c begins at (c -
  // min) * perCode.
  KeySym* map = XGetKeyboardMapping(dpy(), KeyCode(min), max - min + 1, &perCode);
  // A code is spare only when all its entries are NoSymbol; the search runs from the highest code
  // down.
  for (int c = max; c >= min; --c) {
    bool empty = true;
    for (int i = 0; i < perCode; ++i)
      empty = empty && map[(c - min) * perCode + i] == NoSymbol;
    if (empty) {
      // The same KeySym without and with Shift, so the modifier's state does not change what the
      // key means.
      KeySym syms[2] = {keySym, keySym};
      XChangeKeyboardMapping(dpy(), c, 2, syms, 1);
      XSync(dpy(), False);
      XFree(map);
      return unsigned(c);
    }
  }
  XFree(map);
  throw std::runtime_error("no spare key code");
}

void fakeKey(unsigned long keySym, bool press) {
  KeyCode code = KeyCode(bindKeySym(keySym));
  XTestFakeKeyEvent(dpy(), code, press, CurrentTime);
  XSync(dpy(), False);
}

void fakeButton(unsigned button, bool press) {
  XTestFakeButtonEvent(dpy(), button, press, CurrentTime);
  XSync(dpy(), False);
}

void fakeMotion(int x, int y) {
  XTestFakeMotionEvent(dpy(), DefaultScreen(dpy()), x, y, CurrentTime);
  XSync(dpy(), False);
}

// The event goes straight to the window and leaves the server's keyboard state alone. Unlike
// fakeKey this binds no spare code: a KeySym the map lacks is sent as key code 0.
void sendKey(unsigned long window, unsigned long keySym, bool press, unsigned long time) {
  XEvent event = {};
  event.xkey.type = press ? KeyPress : KeyRelease;
  event.xkey.display = dpy();
  event.xkey.window = window;
  event.xkey.root = DefaultRootWindow(dpy());
  event.xkey.time = time;
  event.xkey.keycode = XKeysymToKeycode(dpy(), keySym);
  event.xkey.same_screen = True;
  XSendEvent(dpy(), window, True, press ? KeyPressMask : KeyReleaseMask, &event);
  XSync(dpy(), False);
}

void sendCloseRequest(unsigned long window) {
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  // The close request as window managers send it: a WM_PROTOCOLS message in 32-bit units, with the
  // protocol's atom first and a time stamp second.
  event.xclient.message_type = XInternAtom(dpy(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(dpy(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers to the client that created the window, whatever
  // events it selected.
  XSendEvent(dpy(), window, False, NoEventMask, &event);
  XSync(dpy(), False);
}

void killClient(unsigned long window) {
  XKillClient(dpy(), window);
  XSync(dpy(), False);
}

void stealFocus() {
  XConnection& c = connection();
  if (!c.focusThief) {
    XSetWindowAttributes attributes = {};
    // Keeps a window manager from intercepting the mapping, so the window is mapped directly.
    attributes.override_redirect = True;
    c.focusThief = XCreateWindow(c.display, DefaultRootWindow(c.display), 0, 0, 4, 4, 0,
                                 CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect,
                                 &attributes);
    // Must be selected before mapping, or MapNotify could be missed and the loop below would wait
    // for ever.
    XSelectInput(c.display, c.focusThief, StructureNotifyMask);
    XMapRaised(c.display, c.focusThief);
    XEvent event;
    XWindowEvent(c.display, c.focusThief, StructureNotifyMask, &event);
    // The same mask reports other changes too, so those are passed over. The focus can only be set
    // on a viewable window; setting it earlier would be a BadMatch error.
    while (event.type != MapNotify)
      XWindowEvent(c.display, c.focusThief, StructureNotifyMask, &event);
  }
  XSetInputFocus(c.display, c.focusThief, RevertToPointerRoot, CurrentTime);
  XSync(c.display, False);
}

void giveFocus(unsigned long window) {
  XSetInputFocus(dpy(), window, RevertToPointerRoot, CurrentTime);
  XSync(dpy(), False);
}

void pointerPosition(int& x, int& y) {
  Window root, child;
  int wx, wy;
  unsigned mask;
  XQueryPointer(dpy(), DefaultRootWindow(dpy()), &root, &child, &x, &y, &wx, &wy, &mask);
}

void windowGeometry(unsigned long window, int& x, int& y, int& width, int& height) {
  XWindowAttributes attributes;
  XGetWindowAttributes(dpy(), window, &attributes);
  Window child;
  // The attributes give a position relative to the parent, which may be a window manager's frame.
  // Translating the window's own origin gives root coordinates in either case.
  XTranslateCoordinates(dpy(), window, DefaultRootWindow(dpy()), 0, 0, &x, &y, &child);
  width = attributes.width;
  height = attributes.height;
}

bool isOverrideRedirect(unsigned long window) {
  XWindowAttributes attributes;
  XGetWindowAttributes(dpy(), window, &attributes);
  return attributes.override_redirect;
}

bool isViewable(unsigned long window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(dpy(), window, &attributes) && attributes.map_state == IsViewable;
}

// The text lives in the shared connection, so the pointer holds only until the next call; copy it
// to compare two titles. A window without a name gives an empty string.
const char* windowTitle(unsigned long window) {
  XConnection& c = connection();
  char* name = nullptr;
  c.title.clear();
  if (XFetchName(c.display, window, &name) && name) {
    c.title = name;
    XFree(name);
  }
  return c.title.c_str();
}

unsigned long windowPixel(unsigned long window, int x, int y) {
  XImage* image = XGetImage(dpy(), window, x, y, 1, 1, AllPlanes, ZPixmap);
  // No real pixel can equal this value, since those are masked to 24 bits below.
  if (!image)
    return ~0ul;
  unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFFul;
  XDestroyImage(image);
  return pixel;
}

std::vector<unsigned long> windowPixels(unsigned long window, int width, int height) {
  std::vector<unsigned long> pixels;
  XImage* image = XGetImage(dpy(), window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
  if (!image)
    return pixels;
  // Pixel (x, y) ends up at index y * width + x.
  pixels.reserve(std::size_t(width) * std::size_t(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFFul);
  XDestroyImage(image);
  return pixels;
}

bool waitFor(const std::function<bool()>& condition, const std::function<void()>& pump,
             double timeoutSeconds) {
  XSync(dpy(), False);
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (true) {
    pump();
    // Checked before the deadline, so pump and condition run at least once even with a time-out of
    // 0, and once more after the last sleep.
    if (condition())
      return true;
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Runs its full time whatever happens, so each use costs a test that long.
void settle(const std::function<void()>& pump, double seconds) {
  XSync(dpy(), False);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void moveInWindow(unsigned long window, unsigned height, float x, float y,
                  const std::function<void(float, float)>& waitForCursor) {
  int wx, wy, ww, wh;
  windowGeometry(window, wx, wy, ww, wh);
  // Turns the y axis over: in a window 48 high, y = 10 from the bottom is row 38 from the top, to
  // which the window's root position is added.
  const int rx = wx + int(x), ry = wy + int(float(height) - y);
  int px, py;
  pointerPosition(px, py);
  // The server reports no motion for a pointer that does not move. The step aside is waited for as
  // well, so it is seen before the real move starts.
  if (px == rx && py == ry) {
    fakeMotion(rx + 1, ry + 1);
    waitForCursor(float(rx + 1 - wx), float(ry + 1 - wy));
  }
  fakeMotion(rx, ry);
  waitForCursor(float(rx - wx), float(ry - wy));
}

}  // namespace test::gl
