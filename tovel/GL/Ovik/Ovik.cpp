// Sections: start-up and shut-down; choosing the frame-buffer
// configuration; opening and closing the window; buffers, extensions and
// versions; callbacks and cursor; direct reads.

#include "ModeChoice.h"
#include "State.h"

#include <kesh/Log.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>

#include <dlfcn.h>
#include <link.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tovel::GL::Ovik {

namespace detail {
State state;

bool wordInList(const char* list, const char* word) {
  // A null list, such as glGetString returns without a current context, contains no words.
  if (!list)
    return false;
  std::size_t length = std::strlen(word);
  // A hit inside a longer name is passed over and the search goes on. Looking for "GL_EXT_texture"
  // in "GL_EXT_texture3D GL_EXT_texture", the first hit is followed by '3' and fails; the second
  // ends the list and counts.
  for (const char* p = list; (p = std::strstr(p, word)) != nullptr; p += length) {
    bool startOk = p == list || *(p - 1) == ' ';
    bool endOk = p[length] == ' ' || p[length] == '\0';
    if (startOk && endOk)
      return true;
  }
  return false;
}

// Needs a current context; without one the renderer name is null and the answer is false.
bool softwareRenderer() {
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe") ||
                      std::strstr(renderer, "Software"));
}
}  // namespace detail
using detail::state;
using detail::wordInList;

namespace {

// Xlib's default handler ends the process; a refused request (a focus
// change on a window that is not viewable yet, a failed grab) must not.
int lastXError = 0;
// Xlib reports errors some time after the request. A caller that wants the result sets lastXError
// to 0, makes the request, waits for a reply or calls XSync, and only then reads it.
int onXError(Display*, XErrorEvent* event) {
  lastXError = event->error_code;
  return 0;
}

// A lost connection (the server went away, or a window manager's
// force-quit killed this client) leaves nothing to draw on and a
// connection that any further Xlib call would fault on again. The process
// ends at once, with no exit handlers: they would shut down through that
// connection. The restorer puts back a switched desktop mode. Xlib ends
// the process itself if this returns, so the program's last word (its
// unsaved work written) is said from here, once.
int onXIOError(Display*) {
  kesh::Log::error("Lost the connection to display %s", state.displayName.c_str());
  if (ConnectionLostCallback callback = state.connectionLost) {
    // Cleared before the call, so that a callback that runs into the dead connection again is not
    // entered a second time.
    state.connectionLost = nullptr;
    callback();
  }
  // _exit does not flush stdio buffers, so output still waiting there would be lost.
  std::fflush(nullptr);
  _exit(1);
}

// Outlives terminate, so that several rounds of init and terminate register the exit handler once.
bool atExitRegistered = false;
void terminateAtExit() {
  terminate();
}

// ---- start-up and shut-down ----

void openInputMethod() {
  // The user's input method first; the built-in one when none answers.
  if (XSupportsLocale()) {
    XSetLocaleModifiers("");
    // The input method may still be null after both attempts. Windows then get no input context,
    // and characters come from the plain Latin-1 lookup.
    state.inputMethod = XOpenIM(state.display, nullptr, nullptr, nullptr);
    if (!state.inputMethod) {
      XSetLocaleModifiers("@im=none");
      state.inputMethod = XOpenIM(state.display, nullptr, nullptr, nullptr);
    }
  }
}

// The same one-pixel bitmap serves as shape and mask. Its clear mask bit means that no pixel is
// drawn, so the colour does not matter. The bitmap can be freed at once because the server does
// not need it after making the cursor.
Cursor createBlankCursor() {
  static const char empty[1] = {0};
  Pixmap bitmap = XCreateBitmapFromData(state.display, state.root, empty, 1, 1);
  XColor black;
  std::memset(&black, 0, sizeof black);
  Cursor cursor = XCreatePixmapCursor(state.display, bitmap, bitmap, &black, &black, 0, 0);
  XFreePixmap(state.display, bitmap);
  return cursor;
}

bool windowManagerPresent() {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool present = false;
  if (XGetWindowProperty(state.display, state.root, state.netSupportingWmCheck, 0, 1, False,
                         XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data && count == 1) {
    ::Window child = *reinterpret_cast<::Window*>(data);
    XWindowAttributes attributes;
    // The property can outlive the window manager that set it, so the window it names must still
    // exist. XGetWindowAttributes waits for the server's reply, so an error for a vanished window
    // has been recorded by the time lastXError is read.
    lastXError = 0;
    present = child != 0 && XGetWindowAttributes(state.display, child, &attributes) && !lastXError;
  }
  if (data)
    XFree(data);
  return present;
}

// The top left corner of the desktop's work area (the screen without
// panels), (0, 0) when the window manager publishes none.
void workAreaOrigin(int& x, int& y) {
  x = y = 0;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(state.display, state.root, state.netWorkarea, 0, 4, False, XA_CARDINAL,
                         &type, &format, &count, &after, &data) == Success &&
      data && count >= 4 && format == 32) {
    // Xlib hands over 32-bit properties as an array of long, also where long has 64 bits. The four
    // values are x, y, width and height of the first desktop's area.
    long* values = reinterpret_cast<long*>(data);
    x = int(values[0]);
    y = int(values[1]);
  }
  if (data)
    XFree(data);
}

// ---- choosing the frame-buffer configuration ----

struct PixelRequest {
  // Wanted bits per channel or buffer. They are targets for the score, not minimums: both more and
  // less than this costs points.
  int red, green, blue, alpha, depth, stencil;
  int accumRed, accumGreen, accumBlue, accumAlpha, aux;
  bool stereo;
};

// The value stays 0 when the query fails, so an attribute the server does not know counts as
// absent.
int attribute(GLXFBConfig config, int name) {
  int value = 0;
  glXGetFBConfigAttrib(state.display, config, name, &value);
  return value;
}

// Missing bits count four times as much as surplus bits, so the closest
// configuration that offers what was asked wins over a smaller one.
long distance(int have, int want) {
  // Wanting 8 bits, a configuration with 5 scores 4 * 9 = 36, while one with 11 scores 9.
  long d = have - want;
  return d < 0 ? 4 * d * d : d * d;
}

// Returns the configuration with the lowest score, or null when none can be used. The visual
// belongs to the caller, who must free it with XFree; it can be null too.
GLXFBConfig chooseConfig(const PixelRequest& request, XVisualInfo** visual) {
  // The server's list holds hundreds of configurations (840 on Xvfb with
  // Mesa), most of them for pixmaps, single buffering or colour indices:
  // only those a window can use are asked for and scored. Sizes are left
  // to the score, so that a smaller configuration is still taken when
  // nothing offers what was asked.
  const int wanted[] = {GLX_X_RENDERABLE, True,
                        GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                        GLX_RENDER_TYPE, GLX_RGBA_BIT,
                        GLX_DOUBLEBUFFER, True,
                        GLX_STEREO, request.stereo ? True : int(GLX_DONT_CARE),
                        None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(state.display, state.screen, wanted, &count);
  GLXFBConfig best = nullptr;
  long bestScore = LONG_MAX;
  int defaultDepth = DefaultDepth(state.display, state.screen);
  for (int i = 0; i < count; ++i) {
    GLXFBConfig c = configs[i];
    // Without an X visual no window can be created for the configuration.
    if (attribute(c, GLX_VISUAL_ID) == 0)
      continue;
    long score = distance(attribute(c, GLX_RED_SIZE), request.red) +
                 distance(attribute(c, GLX_GREEN_SIZE), request.green) +
                 distance(attribute(c, GLX_BLUE_SIZE), request.blue) +
                 distance(attribute(c, GLX_ALPHA_SIZE), request.alpha) +
                 distance(attribute(c, GLX_STENCIL_SIZE), request.stencil) +
                 distance(attribute(c, GLX_ACCUM_RED_SIZE), request.accumRed) +
                 distance(attribute(c, GLX_ACCUM_GREEN_SIZE), request.accumGreen) +
                 distance(attribute(c, GLX_ACCUM_BLUE_SIZE), request.accumBlue) +
                 distance(attribute(c, GLX_ACCUM_ALPHA_SIZE), request.accumAlpha) +
                 distance(attribute(c, GLX_AUX_BUFFERS), request.aux);
    // Without a wanted depth buffer its size does not matter.
    if (request.depth >= 1)
      score += distance(attribute(c, GLX_DEPTH_SIZE), request.depth);
    // The 1000 points outweigh a wholly missing 8-bit alpha channel (4 * 64 = 256) but not a
    // missing 24-bit depth buffer (4 * 576 = 2304).
    if (!request.stereo && attribute(c, GLX_STEREO))
      score += 1000;
    // High enough that a slow configuration wins only when the others miss the request by far or
    // there are no others.
    if (attribute(c, GLX_CONFIG_CAVEAT) == GLX_SLOW_CONFIG)
      score += 100000;
    // Multisampling is never asked for here; prefer plain configurations.
    score += 10 * long(attribute(c, GLX_SAMPLES));
    XVisualInfo* info = glXGetVisualFromFBConfig(state.display, c);
    if (!info)
      continue;
    // A visual deeper than the screen's is one for compositing.
    if (info->depth != defaultDepth)
      score += 50;
    XFree(info);
    // On a tie the earlier configuration stays, which keeps the order glXChooseFBConfig sorted
    // them in.
    if (score < bestScore) {
      bestScore = score;
      best = c;
    }
  }
  // This frees the array only; the configuration handle in best stays valid. The visuals seen in
  // the loop were freed there, so the winner's is fetched anew.
  if (configs)
    XFree(configs);
  *visual = best ? glXGetVisualFromFBConfig(state.display, best) : nullptr;
  return best;
}

// Records what the chosen configuration really has, which can differ from the request. The context
// must be current by now, since softwareRenderer asks OpenGL for the renderer's name.
void readContextInfo(GLXFBConfig config) {
  ContextInfo& info = state.info;
  info = ContextInfo();
  info.redBits = attribute(config, GLX_RED_SIZE);
  info.greenBits = attribute(config, GLX_GREEN_SIZE);
  info.blueBits = attribute(config, GLX_BLUE_SIZE);
  info.alphaBits = attribute(config, GLX_ALPHA_SIZE);
  info.depthBits = attribute(config, GLX_DEPTH_SIZE);
  info.stencilBits = attribute(config, GLX_STENCIL_SIZE);
  info.accumRedBits = attribute(config, GLX_ACCUM_RED_SIZE);
  info.accumGreenBits = attribute(config, GLX_ACCUM_GREEN_SIZE);
  info.accumBlueBits = attribute(config, GLX_ACCUM_BLUE_SIZE);
  info.accumAlphaBits = attribute(config, GLX_ACCUM_ALPHA_SIZE);
  info.auxBuffers = attribute(config, GLX_AUX_BUFFERS);
  info.stereo = attribute(config, GLX_STEREO) != 0;
  info.samples = attribute(config, GLX_SAMPLES);
  info.accelerated = attribute(config, GLX_CONFIG_CAVEAT) != GLX_SLOW_CONFIG && !detail::softwareRenderer();
  info.refreshRate = detail::currentRefreshRate();
}

// ---- opening and closing the window ----

// Waits, with a time-out, until the window is viewable: focus cannot be
// given to it before. Other events stay queued for pollEvents.
void waitForMap(::Window window) {
  // The time-out keeps openWindow from hanging when the window manager never maps the window.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  XEvent event;
  while (std::chrono::steady_clock::now() < deadline) {
    // Takes the MapNotify out of the queue, so dispatchEvent will not see this one.
    if (XCheckTypedWindowEvent(state.display, window, MapNotify, &event))
      return;
    // The map request may still sit in Xlib's output buffer; without the flush the wait could be
    // for something the server was never told.
    XFlush(state.display);
    pollfd fd = {ConnectionNumber(state.display), POLLIN, 0};
    // Sleeps until the server sends something, but for 20 ms at most, so that the deadline is
    // checked even when nothing arrives.
    poll(&fd, 1, 20);
  }
}

const char* glxExtensions() {
  return glXQueryExtensionsString(state.display, state.screen);
}

void lookUpSwapControl() {
  // Starts from null so that no pointer from an earlier window is used when this one lacks the
  // extension.
  state.swapIntervalEXT = nullptr;
  state.swapIntervalMESA = nullptr;
  state.swapIntervalSGI = nullptr;
  auto address = [](const char* name) {
    return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
  };
  // The extension list decides, not the address: glXGetProcAddressARB can return a non-null
  // pointer for a function the driver does not support.
  if (wordInList(glxExtensions(), "GLX_EXT_swap_control"))
    state.swapIntervalEXT =
        reinterpret_cast<detail::SwapIntervalEXT>(address("glXSwapIntervalEXT"));
  if (wordInList(glxExtensions(), "GLX_MESA_swap_control"))
    state.swapIntervalMESA =
        reinterpret_cast<detail::SwapIntervalMESA>(address("glXSwapIntervalMESA"));
  if (wordInList(glxExtensions(), "GLX_SGI_swap_control"))
    state.swapIntervalSGI =
        reinterpret_cast<detail::SwapIntervalSGI>(address("glXSwapIntervalSGI"));
}

// Keeps the GL driver that GLX (or EGL) loaded for the life of the process.
// Closing the display would unload it and the next open load it again:
// slow, not every driver survives it, and a leak check at exit could no
// longer name the driver behind its own cached allocations (seen with
// Mesa's software driver after scissored clears, CanvasGLTest).
void pinGLDriver() {
  // The first call is the only one that looks, so it must come after a driver is loaded: after EGL
  // has started, or once a context exists.
  static bool pinned = false;
  if (pinned)
    return;
  pinned = true;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void*) -> int {
        const char* name = info->dlpi_name;
        if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium") ||
                     std::strstr(name, "libEGL_mesa"))) {
          // RTLD_NOLOAD gives a handle only for a library already in memory, and RTLD_NODELETE
          // marks that library as never to be unloaded. The mark stays after dlclose, which only
          // gives back the reference taken here.
          if (void* handle = dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
            dlclose(handle);
        }
        // Any other value would end the walk over the loaded libraries.
        return 0;
      },
      nullptr);
}

// Gives each window fresh settings: callbacks, key repeat and sticky modes from an earlier window
// do not carry over, so the program must set them again after openWindow. The window counts as
// active from the start, before any focus event.
void resetWindowRecord() {
  detail::WindowRecord& w = state.window;
  w.active = true;
  w.iconified = false;
  w.cursorHidden = false;
  w.cursorHiddenBeforeDeactivation = false;
  w.autoPoll = true;
  w.closeRequested = false;
  w.callbacks = detail::Callbacks();
  state.input = detail::InputRecord();
}

void setFullScreenState(::Window window) {
  // Writing the property directly works only before the window is mapped, when the window manager
  // reads it. On a mapped window the change would have to be requested from the window manager by
  // a message.
  Atom states[2] = {state.netWmStateFullscreen, state.netWmStateAbove};
  XChangeProperty(state.display, window, state.netWmState, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(states), 2);
}

// Releases whatever openWindow got so far; also the body of closeWindow.
void releaseWindow() {
  // Each handle is tested and then cleared, so this works from any point at which openWindow gives
  // up, and a second run finds nothing left to free.
  detail::WindowRecord& w = state.window;
  if (state.offscreen) {
    detail::closeOffscreenWindow();
    w.opened = false;
    return;
  }
  if (w.window) {
    XUngrabPointer(state.display, CurrentTime);
    XUndefineCursor(state.display, w.window);
  }
  w.cursorHidden = false;
  if (w.context) {
    // The context is detached first; GLX puts off destroying one that is still current.
    glXMakeCurrent(state.display, None, nullptr);
    glXDestroyContext(state.display, w.context);
    w.context = nullptr;
  }
  // The input context refers to the window, so it goes before the window does.
  if (w.inputContext) {
    XDestroyIC(w.inputContext);
    w.inputContext = nullptr;
  }
  if (w.window) {
    XDestroyWindow(state.display, w.window);
    w.window = 0;
  }
  if (w.colormap) {
    XFreeColormap(state.display, w.colormap);
    w.colormap = 0;
  }
  // Comes after the window is gone, and also runs when openWindow fails after switching the mode.
  if (w.fullScreen)
    detail::restoreDesktopMode();
  w.opened = false;
  // Waits until the server has handled the requests, so errors from them arrive now and not in the
  // middle of later work. Events of the old window stay queued, and dispatchEvent drops them by
  // their window.
  XSync(state.display, False);
}

}  // namespace

namespace {
Display* keptDisplay = nullptr;
}  // namespace

int init() {
  if (state.initialized)
    return 1;
  state.window = detail::WindowRecord();
  state.input = detail::InputRecord();
  // The connection outlives terminate(): GLX keeps per-connection state
  // that a fresh connection after XCloseDisplay does not always get again
  // (a second init() failed, OvikWindow.refusesBadModeSecondWindowAndUninitialisedLayer).
  if (!keptDisplay)
    keptDisplay = XOpenDisplay(nullptr);
  state.display = keptDisplay;
  int errorBase, eventBase;
  // Held back until the offscreen way has failed too, since a missing display is no error when the
  // fallback works. It stays empty when a display was found but has no GLX.
  std::string cause;
  if (state.display && !glXQueryExtension(state.display, &errorBase, &eventBase)) {
    // A connection without GLX is of no use here, so it is closed and not kept; a later init tries
    // to connect afresh.
    XCloseDisplay(state.display);
    keptDisplay = state.display = nullptr;
    if (!state.offscreenFallback)
      return 0;
  } else if (!state.display) {
    const std::string name = XDisplayName(nullptr);
    cause = name.empty() ? "Cannot open display: DISPLAY is not set" : "Cannot open display " + name;
    if (!state.offscreenFallback) {
      kesh::Log::error("%s", cause.c_str());
      return 0;
    }
  }
  if (!state.display) {
    std::string why;
    if (!detail::startOffscreen(why)) {
      if (!cause.empty())
        kesh::Log::error("%s", cause.c_str());
      kesh::Log::error("Cannot render without a display: %s", why.c_str());
      return 0;
    }
    // EGL loaded the driver as it started, before any context.
    pinGLDriver();
    state.offscreen = true;
    state.displayName.clear();
    // Remembered because terminate refuses to run on any other thread.
    state.thread = std::this_thread::get_id();
    if (!atExitRegistered) {
      atExitRegistered = true;
      std::atexit(terminateAtExit);
    }
    state.initialized = true;
    return 1;
  }
  // onXIOError names the display in its message, at a time when the connection can no longer be
  // asked.
  state.displayName = DisplayString(state.display);
  // Both handlers hold for the whole process, not just for this connection.
  XSetErrorHandler(onXError);
  XSetIOErrorHandler(onXIOError);
  state.screen = DefaultScreen(state.display);
  state.root = RootWindow(state.display, state.screen);
  state.thread = std::this_thread::get_id();
  state.wmProtocols = XInternAtom(state.display, "WM_PROTOCOLS", False);
  state.wmDeleteWindow = XInternAtom(state.display, "WM_DELETE_WINDOW", False);
  state.netWmState = XInternAtom(state.display, "_NET_WM_STATE", False);
  state.netWmStateFullscreen = XInternAtom(state.display, "_NET_WM_STATE_FULLSCREEN", False);
  state.netWmStateAbove = XInternAtom(state.display, "_NET_WM_STATE_ABOVE", False);
  state.netWorkarea = XInternAtom(state.display, "_NET_WORKAREA", False);
  state.netSupportingWmCheck = XInternAtom(state.display, "_NET_SUPPORTING_WM_CHECK", False);
  // A held key then repeats as press, press, ..., release instead of
  // release-press pairs; Events.cpp still recognises the pairs when the
  // server cannot do this.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(state.display, True, &supported);
  openInputMethod();
  state.blankCursor = createBlankCursor();
  if (!atExitRegistered) {
    atExitRegistered = true;
    std::atexit(terminateAtExit);
  }
  state.initialized = true;
  return 1;
}

// Returns 0 only when called from a thread other than the one that ran init; calling it without
// init counts as success.
int terminate() {
  if (!state.initialized)
    return 1;
  if (std::this_thread::get_id() != state.thread)
    return 0;
  // The program is shutting down by itself, so a connection lost from here on no longer calls it.
  state.connectionLost = nullptr;
  // Must come before initialized is cleared, because closeWindow does nothing on an uninitialised
  // layer. It also destroys the input context before its input method is closed below.
  if (state.window.opened)
    closeWindow();
  if (state.offscreen) {
    detail::stopOffscreen();
    state.offscreen = false;
    state.initialized = false;
    return 1;
  }
  // Comes after closeWindow, which may still have to put the desktop mode back.
  detail::stopRestorer();
  if (state.inputMethod) {
    XCloseIM(state.inputMethod);
    state.inputMethod = nullptr;
  }
  if (state.blankCursor) {
    XFreeCursor(state.display, state.blankCursor);
    state.blankCursor = 0;
  }
  XSync(state.display, False);
  // Only this reference is dropped; keptDisplay still holds the open connection for the next init.
  state.display = nullptr;
  state.initialized = false;
  return 1;
}

bool isInitialized() {
  return state.initialized;
}

// init reads the setting, so it has to be made before init; a layer already running does not
// change over.
void setOffscreenFallback(bool enabled) {
  state.offscreenFallback = enabled;
}

bool isOffscreen() {
  return state.initialized && state.offscreen;
}

namespace {

// The body of openWindow without a display.
int openOffscreenWindow(int width, int height, int redBits, int greenBits, int blueBits, int alphaBits,
                        int depthBits, int stencilBits, int mode, const int* hints) {
  // Without a display only a hidden window in WINDOW mode can be honoured; anything visible is
  // refused instead of being quietly left out.
  if (mode != WINDOW || !hints[WINDOW_HIDDEN]) {
    kesh::Log::error("Cannot show a window without a display");
    return 0;
  }
  detail::WindowRecord& w = state.window;
  defaultWindowSize(width, height);
  if (!detail::openOffscreenWindow(width, height, redBits, greenBits, blueBits, alphaBits, depthBits,
                                   stencilBits))
    return 0;
  pinGLDriver();
  w.width = width;
  w.height = height;
  w.fullScreen = false;
  // Has to be set before the version and extension queries, which report nothing while no window
  // is open.
  w.opened = true;
  int major = 0, minor = 0, revision = 0;
  getGLVersion(major, minor, revision);
  state.npotTextures = extensionSupported("GL_ARB_texture_non_power_of_two");
  // Automatic mipmap generation is part of OpenGL from 1.4 on; older versions need the extension.
  state.autoMipmaps = (major > 1 || (major == 1 && minor > 3)) ||
                      extensionSupported("GL_SGIS_generate_mipmap");
  return 1;
}

}  // namespace

// A hint waits for the next openWindow call. Unknown targets are ignored, and so are hints given
// before init.
void openWindowHint(int target, int value) {
  if (!state.initialized || target < 0 || target >= HINT_COUNT)
    return;
  state.window.hints[target] = value;
}

int openWindow(int width, int height, int redBits, int greenBits, int blueBits, int alphaBits,
               int depthBits, int stencilBits, int mode) {
  if (!state.initialized || state.window.opened || (mode != WINDOW && mode != FULLSCREEN))
    return 0;
  detail::WindowRecord& w = state.window;
  int hints[HINT_COUNT];
  // The hints are copied and then zeroed at once, so they apply to this attempt only, even if it
  // fails.
  std::memcpy(hints, w.hints, sizeof hints);
  std::memset(w.hints, 0, sizeof w.hints);
  resetWindowRecord();
  if (state.offscreen)
    return openOffscreenWindow(width, height, redBits, greenBits, blueBits, alphaBits, depthBits,
                               stencilBits, mode, hints);

  defaultWindowSize(width, height);
  w.fullScreen = mode == FULLSCREEN;
  w.managed = windowManagerPresent();
  int x = 0, y = 0;
  if (w.fullScreen) {
    // The wishes are stored before enterFullScreenMode overwrites width and height with the mode
    // it really got. activate uses them to enter the mode again.
    w.wantedWidth = width;
    w.wantedHeight = height;
    w.wantedDepth = wantedDepth(redBits, greenBits, blueBits);
    w.refreshHint = hints[REFRESH_RATE];
    int depth = 0;
    detail::enterFullScreenMode(w.wantedWidth, w.wantedHeight, w.wantedDepth, w.refreshHint,
                                width, height, depth);
    // The colour request now follows the mode rather than the caller: a 16-bit mode asks for 5, 6
    // and 5 bits.
    splitDepth(depth, redBits, greenBits, blueBits);
  } else {
    workAreaOrigin(x, y);
  }
  w.width = width;
  w.height = height;

  PixelRequest request = {redBits,       greenBits,     blueBits,          alphaBits,
                          depthBits,     stencilBits,   hints[ACCUM_RED_BITS],
                          hints[ACCUM_GREEN_BITS],       hints[ACCUM_BLUE_BITS],
                          hints[ACCUM_ALPHA_BITS],       hints[AUX_BUFFERS],
                          hints[STEREO] != 0};
  XVisualInfo* visual = nullptr;
  GLXFBConfig config = chooseConfig(request, &visual);
  // No window exists yet, but releaseWindow is still needed: in full screen the desktop mode has
  // already been switched.
  if (!config || !visual) {
    if (visual)
      XFree(visual);
    releaseWindow();
    return 0;
  }

  // The chosen visual can differ from the root window's. The window then needs a colormap of its
  // own and an explicit border pixel, or the server refuses to create it.
  w.colormap = XCreateColormap(state.display, state.root, visual->visual, AllocNone);
  XSetWindowAttributes attributes;
  std::memset(&attributes, 0, sizeof attributes);
  attributes.colormap = w.colormap;
  attributes.border_pixel = 0;
  attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                          PointerMotionMask | StructureNotifyMask | FocusChangeMask |
                          ExposureMask;
  unsigned long mask = CWColormap | CWBorderPixel | CWEventMask;
  // Without a window manager nobody would honour the full-screen state,
  // so the window places itself above everything.
  if (w.fullScreen && !w.managed) {
    attributes.override_redirect = True;
    mask |= CWOverrideRedirect;
  }
  // XCreateWindow returns an identifier without waiting for the server, so a refusal shows only in
  // lastXError, and only after the XSync.
  lastXError = 0;
  w.window = XCreateWindow(state.display, state.root, x, y, unsigned(width), unsigned(height), 0,
                           visual->depth, InputOutput, visual->visual, mask, &attributes);
  XFree(visual);
  XSync(state.display, False);
  if (!w.window || lastXError) {
    releaseWindow();
    return 0;
  }

  // Asks the window manager to send a message when the user closes the window, which becomes
  // closeRequested. Without it the window manager would cut the connection instead.
  XSetWMProtocols(state.display, w.window, &state.wmDeleteWindow, 1);
  XClassHint classHint;
  classHint.res_name = const_cast<char*>("ovik");
  classHint.res_class = const_cast<char*>("Ovik26");
  XSetClassHint(state.display, w.window, &classHint);
  XStoreName(state.display, w.window, "Ovik Window");
  if (XSizeHints* sizeHints = XAllocSizeHints()) {
    sizeHints->flags = PPosition | USPosition;
    sizeHints->x = x;
    sizeHints->y = y;
    if (!w.fullScreen && hints[WINDOW_NO_RESIZE]) {
      // Equal minimum and maximum sizes tell the window manager that the window cannot be resized.
      sizeHints->flags |= PMinSize | PMaxSize;
      sizeHints->min_width = sizeHints->max_width = width;
      sizeHints->min_height = sizeHints->max_height = height;
    }
    XSetWMNormalHints(state.display, w.window, sizeHints);
    XFree(sizeHints);
  }
  if (w.fullScreen && w.managed)
    setFullScreenState(w.window);

  // Direct rendering is tried first, then an indirect context that goes through the server.
  w.context = glXCreateNewContext(state.display, config, GLX_RGBA_TYPE, nullptr, True);
  if (!w.context)
    w.context = glXCreateNewContext(state.display, config, GLX_RGBA_TYPE, nullptr, False);
  if (!w.context || !glXMakeCurrent(state.display, w.window, w.context)) {
    releaseWindow();
    return 0;
  }
  pinGLDriver();

  // With these styles the input method shows unfinished text itself and nothing has to be drawn
  // here. If no context can be made, key presses fall back to the Latin-1 lookup.
  if (state.inputMethod) {
    w.inputContext = XCreateIC(state.inputMethod, XNInputStyle,
                               XIMPreeditNothing | XIMStatusNothing, XNClientWindow, w.window,
                               XNFocusWindow, w.window, nullptr);
  }

  // A hidden window is never mapped, so waiting for the map or setting the focus would make no
  // sense for it.
  if (!hints[WINDOW_HIDDEN]) {
    XMapRaised(state.display, w.window);
    waitForMap(w.window);
    if (w.fullScreen)
      XRaiseWindow(state.display, w.window);
    lastXError = 0;
    XSetInputFocus(state.display, w.window, RevertToParent, CurrentTime);
    if (w.inputContext)
      XSetICFocus(w.inputContext);
  }
  // New buffers have undefined contents; clearing and swapping once makes the first picture black.
  glClearColor(0.f, 0.f, 0.f, 0.f);
  glClear(GL_COLOR_BUFFER_BIT);
  glXSwapBuffers(state.display, w.window);

  lookUpSwapControl();
  // The version and extension queries below, and disableCursor, do nothing until this is set.
  w.opened = true;
  readContextInfo(config);

  int major = 0, minor = 0, revision = 0;
  getGLVersion(major, minor, revision);
  state.npotTextures = extensionSupported("GL_ARB_texture_non_power_of_two");
  state.autoMipmaps = (major > 1 || (major == 1 && minor > 3)) ||
                      extensionSupported("GL_SGIS_generate_mipmap");

  if (w.fullScreen)
    disableCursor();
  XSync(state.display, False);
  return 1;
}

// Without an open window this does nothing, so pollEvents may call it even after a close callback
// has closed the window itself.
void closeWindow() {
  if (!state.initialized || !state.window.opened)
    return;
  releaseWindow();
}

bool isWindowOpened() {
  return state.initialized && state.window.opened;
}

bool isWindowActive() {
  return isWindowOpened() && state.window.active;
}

bool isWindowIconified() {
  return isWindowOpened() && state.window.iconified;
}

bool isFullScreen() {
  return isWindowOpened() && state.window.fullScreen;
}

// Gives 0 by 0 when no window is open.
void getWindowSize(int& width, int& height) {
  width = isWindowOpened() ? state.window.width : 0;
  height = isWindowOpened() ? state.window.height : 0;
}

void setWindowTitle(const char* title) {
  if (!isWindowOpened() || !title || state.offscreen)
    return;
  XStoreName(state.display, state.window.window, title);
  XFlush(state.display);
}

const ContextInfo& getContextInfo() {
  return state.info;
}

// ---- buffers, extensions and versions ----

void swapBuffers() {
  if (!isWindowOpened())
    return;
  // Polling can close the window, through a callback or a close request, so opened is tested again
  // before the swap.
  if (state.window.autoPoll)
    pollEvents();
  // A pbuffer has no front buffer to show.
  if (state.window.opened && !state.offscreen)
    glXSwapBuffers(state.display, state.window.window);
}

void swapInterval(int interval) {
  if (!isWindowOpened())
    return;
  // Tried in this order: the EXT function names the window, while the other two act on the current
  // context. The SGI one does not accept 0, so with it alone the waiting cannot be switched off
  // and such a call is left out.
  if (state.swapIntervalEXT)
    state.swapIntervalEXT(state.display, state.window.window, interval);
  else if (state.swapIntervalMESA)
    state.swapIntervalMESA(unsigned(interval));
  else if (state.swapIntervalSGI && interval > 0)
    state.swapIntervalSGI(interval);
}

int extensionSupported(const char* name) {
  // A name with a space is refused, since it could match two neighbouring entries of the list as
  // if they were one.
  if (!name || !*name || std::strchr(name, ' ') || !isWindowOpened())
    return 0;
  // OpenGL's own extensions are searched first, then those of the window system: EGL when
  // offscreen, GLX otherwise.
  if (wordInList(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), name))
    return 1;
  return wordInList(state.offscreen ? detail::offscreenExtensions() : glxExtensions(), name) ? 1 : 0;
}

void getGLVersion(int& major, int& minor, int& revision) {
  major = minor = revision = 0;
  const char* version = isWindowOpened()
      ? reinterpret_cast<const char*>(glGetString(GL_VERSION)) : nullptr;
  if (!version)
    return;
  int* parts[3] = {&major, &minor, &revision};
  const char* p = version;
  for (int i = 0; i < 3; ++i) {
    // The numbers end at the first character that is neither digit nor dot. "2.1.5 x" gives 2, 1,
    // 5; with "4.6 x" the space ends the loop and the revision stays 0.
    if (i > 0) {
      if (*p != '.')
        break;
      ++p;
    }
    int value = 0;
    while (*p >= '0' && *p <= '9')
      value = value * 10 + (*p++ - '0');
    *parts[i] = value;
  }
}

// ---- callbacks and cursor ----

void setWindowSizeCallback(WindowSizeCallback callback) {
  if (!isWindowOpened())
    return;
  state.window.callbacks.size = callback;
  // Called at once, so the program learns the current size without waiting for the first change.
  if (callback)
    callback(state.window.width, state.window.height);
}

void setWindowCloseCallback(WindowCloseCallback callback) {
  if (isWindowOpened())
    state.window.callbacks.close = callback;
}

void setWindowRefreshCallback(WindowRefreshCallback callback) {
  if (isWindowOpened())
    state.window.callbacks.refresh = callback;
}

void setKeyCallback(KeyCallback callback) {
  if (isWindowOpened())
    state.window.callbacks.key = callback;
}

void setCharacterCallback(CharacterCallback callback) {
  if (isWindowOpened())
    state.window.callbacks.character = callback;
}

void setMouseButtonCallback(MouseButtonCallback callback) {
  if (isWindowOpened())
    state.window.callbacks.button = callback;
}

void setCursorPositionCallback(CursorPositionCallback callback) {
  if (!isWindowOpened())
    return;
  state.window.callbacks.cursor = callback;
  // Reports the present position straight away; later calls come only when the pointer moves.
  if (callback)
    callback(state.input.cursorX, state.input.cursorY);
}

// Unlike the window's callbacks this one needs no open window and survives closing it; terminate
// drops it.
void setConnectionLostCallback(ConnectionLostCallback callback) {
  state.connectionLost = callback;
}

void setWheelCallback(WheelCallback callback) {
  if (!isWindowOpened())
    return;
  state.window.callbacks.wheel = callback;
  // The callback gets the running total, here as well as at each later notch.
  if (callback)
    callback(state.input.wheel);
}

void enableCursor() {
  if (!isWindowOpened() || state.offscreen)
    return;
  // The grab confines the pointer to the window, so it has to end before the user can reach other
  // windows again.
  XUngrabPointer(state.display, CurrentTime);
  XUndefineCursor(state.display, state.window.window);
  state.window.cursorHidden = false;
  XFlush(state.display);
}

void disableCursor() {
  if (!isWindowOpened() || state.offscreen)
    return;
  detail::WindowRecord& w = state.window;
  XDefineCursor(state.display, w.window, state.blankCursor);
  // Confining the pointer to the window keeps a fast movement from leaving it between two polls.
  XGrabPointer(state.display, w.window, True,
               ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
               GrabModeAsync, w.window, None, CurrentTime);
  // pollEvents measures hidden movement from the centre, so the pointer has to start there, or the
  // first poll would report a jump.
  XWarpPointer(state.display, None, w.window, 0, 0, 0, 0, w.width / 2, w.height / 2);
  w.cursorHidden = true;
  XFlush(state.display);
}

bool isCursorHidden() {
  return isWindowOpened() && state.window.cursorHidden;
}

// Governs both the key and the character callback. The key state array is not affected, and the
// next openWindow resets the setting.
void setKeyRepeat(bool enabled) {
  state.input.keyRepeat = enabled;
}

void setStickyKeys(bool enabled) {
  state.input.stickyKeys = enabled;
  // Sticky marks left over from before would otherwise go on reading as pressed, with nothing to
  // clear them. Keys that are really held down stay pressed.
  if (!enabled)
    for (unsigned char& key : state.input.keys)
      if (key == STATE_STICKY)
        key = STATE_RELEASED;
}

void setStickyMouseButtons(bool enabled) {
  state.input.stickyButtons = enabled;
  // As with the keys, only the sticky marks are dropped and held buttons stay as they are.
  if (!enabled)
    for (unsigned char& button : state.input.buttons)
      if (button == STATE_STICKY)
        button = STATE_RELEASED;
}

// ---- direct reads ----

unsigned char* getKeyStates() {
  // A pointer to the live array, not a copy: its contents change as events are handled, and
  // openWindow resets them in place.
  return state.initialized ? state.input.keys : nullptr;
}

unsigned char* getButtonStates() {
  return state.initialized ? state.input.buttons : nullptr;
}

void getCursorPosition(int& x, int& y) {
  // While the cursor is hidden this is a sum of movements, so it can be negative or lie beyond the
  // window's edges.
  x = state.input.cursorX;
  y = state.input.cursorY;
}

int getWheelPosition() {
  // Notches forward minus notches backward since openWindow last reset the input record.
  return state.input.wheel;
}

unsigned long getNativeWindow() {
  return isWindowOpened() ? state.window.window : 0;
}

}  // namespace tovel::GL::Ovik
