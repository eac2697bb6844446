#pragma once

// The native window layer: one top-level window with its OpenGL context,
// and the window system's events turned into a small polled input model.
// Free functions over one process-wide state; at most one window. Every
// call and every callback happens on the thread that called init();
// callbacks run inside pollEvents(), inside swapBuffers() (automatic
// polling) and inside the callback setters.
//
// This header carries no window-system types; the X11/GLX code lives in
// the .cpp files of this folder only.

namespace tovel::GL::Ovik {

// openWindow modes.
constexpr int WINDOW = 0x10001;
constexpr int FULLSCREEN = 0x10002;

// Callback actions.
constexpr int RELEASE = 0;
constexpr int PRESS = 1;

// Key and button states as read through getKeyStates()/getButtonStates():
// STICKY is a release that a state query has yet to see as a press.
constexpr unsigned char STATE_RELEASED = 0;
constexpr unsigned char STATE_PRESSED = 1;
constexpr unsigned char STATE_STICKY = 2;

// Native key codes. Printable keys are reported as the upper-case
// Latin-1 character they produce (32 to 126, 160 to 255).
constexpr int KEY_SPECIAL = 256;  // never reported
constexpr int KEY_ESC = 257;
constexpr int KEY_F1 = 258;  // F1 to F25 are 258 to 282
constexpr int KEY_F25 = 282;
constexpr int KEY_UP = 283;
constexpr int KEY_DOWN = 284;
constexpr int KEY_LEFT = 285;
constexpr int KEY_RIGHT = 286;
constexpr int KEY_LSHIFT = 287;
constexpr int KEY_RSHIFT = 288;
constexpr int KEY_LCTRL = 289;
constexpr int KEY_RCTRL = 290;
constexpr int KEY_LALT = 291;
constexpr int KEY_RALT = 292;
constexpr int KEY_TAB = 293;
constexpr int KEY_ENTER = 294;
constexpr int KEY_BACKSPACE = 295;
constexpr int KEY_INSERT = 296;
constexpr int KEY_DEL = 297;
constexpr int KEY_PAGEUP = 298;
constexpr int KEY_PAGEDOWN = 299;
constexpr int KEY_HOME = 300;
constexpr int KEY_END = 301;
constexpr int KEY_KP_0 = 302;  // keypad 0 to 9 are 302 to 311
constexpr int KEY_KP_DIVIDE = 312;
constexpr int KEY_KP_MULTIPLY = 313;
constexpr int KEY_KP_SUBTRACT = 314;
constexpr int KEY_KP_ADD = 315;
constexpr int KEY_KP_DECIMAL = 316;
constexpr int KEY_KP_EQUAL = 317;
constexpr int KEY_KP_ENTER = 318;
constexpr int KEY_LAST = KEY_KP_ENTER;

// Mouse buttons: 0 left, 1 right, 2 middle, 3 and 4 the extra buttons.
constexpr int BUTTON_LAST = 7;

// Open-window hints, all 0 after init() and cleared again by every
// openWindow() once it has taken them.
enum Hint {
  REFRESH_RATE,
  ACCUM_RED_BITS,
  ACCUM_GREEN_BITS,
  ACCUM_BLUE_BITS,
  ACCUM_ALPHA_BITS,
  AUX_BUFFERS,
  STEREO,
  WINDOW_NO_RESIZE,
  FSAA_SAMPLES,  // recorded only; takes no part in choosing the format
  // Nonzero: a window that is never mapped, for a context that only draws
  // offscreen. It gets no focus and no input.
  WINDOW_HIDDEN,
  HINT_COUNT
};

using WindowSizeCallback = void (*)(int width, int height);
// Nonzero allows the close.
using WindowCloseCallback = int (*)();
using WindowRefreshCallback = void (*)();
using KeyCallback = void (*)(int key, int action);
using CharacterCallback = void (*)(int character, int action);
using MouseButtonCallback = void (*)(int button, int action);
// Client pixels, origin top left, y downwards.
using CursorPositionCallback = void (*)(int x, int y);
using WheelCallback = void (*)(int position);
// Called once when the connection to the display is lost, just before
// the process ends with exit code 1 and no exit handlers: the last chance
// to keep what would be lost (unsaved work). It must call nothing of this
// layer, draw nothing, and return.
using ConnectionLostCallback = void (*)();

// What the opened context really offers.
struct ContextInfo {
  bool accelerated = false;
  int redBits = 0, greenBits = 0, blueBits = 0, alphaBits = 0;
  int depthBits = 0, stencilBits = 0;
  int accumRedBits = 0, accumGreenBits = 0, accumBlueBits = 0, accumAlphaBits = 0;
  int auxBuffers = 0;
  bool stereo = false;
  int samples = 0;
  int refreshRate = 0;  // 0 when unknown
};

// 1 on success and at once when already initialised; 0 when there is no
// display (logged as "Cannot open display NAME", or "Cannot open display:
// DISPLAY is not set"). Registers terminate() to run at process exit.
// From then on a lost connection to the display logs and ends the process
// with status 1 at once.
//
// With the offscreen fallback on, a display that cannot be opened (or one
// without GLX) is no failure: the layer starts offscreen instead, through
// EGL on Mesa's surfaceless platform (or its device platform), logging
// nothing. It then opens hidden windows only, whose context draws into
// framebuffer objects as it would with a display; it has no input and no
// events. 0 (both causes logged) when EGL cannot start either.
[[nodiscard]] int init();
// Read by the next init(); off by default. For programs that only render.
void setOffscreenFallback(bool enabled);
// Whether init() started without a display.
bool isOffscreen();
// Closes the window if open and ends the restorer process (see
// openWindow); 1, or 0 from another thread than init()'s.
int terminate();
bool isInitialized();

void openWindowHint(int target, int value);

// 1 on success; 0 when not initialised, a window is already open, the
// mode is neither WINDOW nor FULLSCREEN, offscreen and not a hidden
// window (logged), or the window system refuses
// (everything is released again then). Width and height of 0 or less
// are filled from the other at 4:3, 640 by 480 when both are missing.
// A full-screen window switches the display to the closest mode and
// takes that mode's size; the desktop mode comes back when the window
// closes or loses focus, and within moments of the process ending in any
// way (crash, SIGKILL, lost connection): the first switch starts a small
// restorer process, "ovik-restorer", that watches for that.
[[nodiscard]] int openWindow(int width, int height, int redBits, int greenBits, int blueBits, int alphaBits,
               int depthBits, int stencilBits, int mode);
void closeWindow();
bool isWindowOpened();
bool isWindowActive();
bool isWindowIconified();
bool isFullScreen();
void getWindowSize(int& width, int& height);
void setWindowTitle(const char* title);
const ContextInfo& getContextInfo();

// Polls events first when automatic polling is on (the default after
// every open), then presents the back buffer if the window is still open.
void swapBuffers();
void pollEvents();
// Nothing when the window system offers no swap control.
void swapInterval(int interval);

// 0 for an empty name or one with a blank; otherwise whether the name is
// a whole word of the GL or the GLX (offscreen: EGL) extension string.
int extensionSupported(const char* name);
// Absent parts are 0.
void getGLVersion(int& major, int& minor, int& revision);

// All setters do nothing without an open window. Setting the size, the
// cursor position or the wheel callback calls it once with the current
// value. A null callback uninstalls.
void setWindowSizeCallback(WindowSizeCallback callback);
void setWindowCloseCallback(WindowCloseCallback callback);
void setWindowRefreshCallback(WindowRefreshCallback callback);
void setKeyCallback(KeyCallback callback);
void setCharacterCallback(CharacterCallback callback);
void setMouseButtonCallback(MouseButtonCallback callback);
void setCursorPositionCallback(CursorPositionCallback callback);
void setWheelCallback(WheelCallback callback);
// Works with or without a window, from init() to terminate(); null
// uninstalls.
void setConnectionLostCallback(ConnectionLostCallback callback);

// Shows the cursor and releases the pointer grab.
void enableCursor();
// Hides the cursor, grabs the pointer and moves the cursor to the window
// centre; from then on motion is reported relative to the last position.
void disableCursor();
bool isCursorHidden();

// Input flags; all off after every open. Key repeat on lets a held key
// report a press for every auto-repeat.
void setKeyRepeat(bool enabled);
void setStickyKeys(bool enabled);
void setStickyMouseButtons(bool enabled);

// KEY_LAST + 1 states, writable so that a state query can consume a
// sticky release. Null when not initialised.
unsigned char* getKeyStates();
unsigned char* getButtonStates();
void getCursorPosition(int& x, int& y);
int getWheelPosition();

// The window-system handle of the open window (an X11 Window id), 0 when
// none; for tools and tests that talk to the window system directly.
unsigned long getNativeWindow();

}  // namespace tovel::GL::Ovik
