#pragma once

// The layer's process-wide state and the helpers its source files share.
// Private to this folder: it is the only header that brings in Xlib/GLX.

#include "Ovik.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <GL/glx.h>
#include <EGL/egl.h>

#include <string>
#include <thread>

namespace tovel::GL::Ovik::detail {

struct Callbacks {
  WindowSizeCallback size = nullptr;
  WindowCloseCallback close = nullptr;
  WindowRefreshCallback refresh = nullptr;
  KeyCallback key = nullptr;
  CharacterCallback character = nullptr;
  MouseButtonCallback button = nullptr;
  CursorPositionCallback cursor = nullptr;
  WheelCallback wheel = nullptr;
};

struct WindowRecord {
  bool opened = false;
  bool active = false;
  bool iconified = false;
  bool fullScreen = false;
  int width = 0;
  int height = 0;
  bool cursorHidden = false;
  // The cursor state kept while focus is away, restored on its return.
  bool cursorHiddenBeforeDeactivation = false;
  bool autoPoll = false;
  bool closeRequested = false;
  int hints[HINT_COUNT] = {};
  Callbacks callbacks;
  ::Window window = 0;
  Colormap colormap = 0;
  GLXContext context = nullptr;
  XIC inputContext = nullptr;
  // The full-screen mode, kept to switch to it again when focus returns.
  int wantedWidth = 0, wantedHeight = 0, wantedDepth = 0, refreshHint = 0;
  // Whether a window manager was seen when the window opened; decides how
  // a full-screen window stays on top.
  bool managed = false;
  // Without a display: the offscreen context and the pbuffer that stands
  // in for the window (Offscreen.cpp).
  EGLContext eglContext = EGL_NO_CONTEXT;
  EGLSurface eglSurface = EGL_NO_SURFACE;
};

struct InputRecord {
  unsigned char keys[KEY_LAST + 1] = {};
  unsigned char buttons[BUTTON_LAST + 1] = {};
  int cursorX = 0, cursorY = 0;
  int lastX = 0, lastY = 0;
  int wheel = 0;
  bool moved = false;
  bool stickyKeys = false;
  bool stickyButtons = false;
  bool keyRepeat = false;
  unsigned lastCharacter = 0;
};

using SwapIntervalEXT = void (*)(Display*, GLXDrawable, int);
using SwapIntervalMESA = int (*)(unsigned);
using SwapIntervalSGI = int (*)(int);

struct State {
  bool initialized = false;
  // setOffscreenFallback(): what init() does when no display answers.
  bool offscreenFallback = false;
  // Started without a display (state.display null): only hidden windows,
  // each an EGL context on a pbuffer; no input, no events.
  bool offscreen = false;
  EGLDisplay eglDisplay = EGL_NO_DISPLAY;
  std::thread::id thread;
  Display* display = nullptr;
  // The display's name, kept for messages after the connection is lost.
  std::string displayName;
  int screen = 0;
  ::Window root = 0;
  XIM inputMethod = nullptr;
  Cursor blankCursor = 0;
  Atom wmProtocols = 0, wmDeleteWindow = 0, netWmState = 0, netWmStateFullscreen = 0,
       netWmStateAbove = 0, netWorkarea = 0, netSupportingWmCheck = 0;
  SwapIntervalEXT swapIntervalEXT = nullptr;
  SwapIntervalMESA swapIntervalMESA = nullptr;
  SwapIntervalSGI swapIntervalSGI = nullptr;
  bool npotTextures = false;
  bool autoMipmaps = false;
  WindowRecord window;
  InputRecord input;
  ContextInfo info;
  ConnectionLostCallback connectionLost = nullptr;
};

extern State state;

// Ovik.cpp
// Whether `word` is a whole word of the blank-separated `list`; false for
// a null list.
bool wordInList(const char* list, const char* word);
// Whether the current context draws in software (llvmpipe, softpipe).
bool softwareRenderer();

// Events.cpp
void dispatchEvent(XEvent& event);
void releaseAllInput();

// DisplayMode.cpp
// Switches to the mode closest to the request and reports its size and
// depth; stays in (and reports) the desktop mode when XRandR is missing
// or refuses. The first switch starts the restorer, a process that puts
// the desktop mode back once this process has ended, however it ended.
void enterFullScreenMode(int width, int height, int depth, int refreshHint, int& outWidth,
                         int& outHeight, int& outDepth);
// Switches back to the desktop mode if enterFullScreenMode changed it.
void restoreDesktopMode();
// Lets the restorer go; it restores (if still needed) and ends. The next
// switch starts a new one.
void stopRestorer();
int currentRefreshRate();

// Offscreen.cpp
// Initialises EGL on Mesa's surfaceless platform, or else on the first
// device of the device platform; false, with why in `why` and nothing
// left initialised, when neither is there.
bool startOffscreen(std::string& why);
void stopOffscreen();
// Makes a context with a width × height pbuffer current and fills
// state.info; false (everything released) when EGL refuses.
bool openOffscreenWindow(int width, int height, int redBits, int greenBits, int blueBits,
                         int alphaBits, int depthBits, int stencilBits);
void closeOffscreenWindow();
const char* offscreenExtensions();

}  // namespace tovel::GL::Ovik::detail
