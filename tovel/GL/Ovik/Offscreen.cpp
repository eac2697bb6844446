// The window layer without a display: an EGL context on a pbuffer, for
// renders on machines with no X server. The pbuffer plays the hidden
// window's part (a default framebuffer of the asked size); everything a
// render draws goes to framebuffer objects, as it does with a display.

#include "State.h"

#include <EGL/eglext.h>

namespace tovel::GL::Ovik::detail {

namespace {

template <typename Function>
Function lookUp(const char* name) {
  return reinterpret_cast<Function>(eglGetProcAddress(name));
}

// The surfaceless platform needs no device node at all; the device
// platform is the way in where Mesa offers devices (a render node, or its
// software device) but not that platform.
EGLDisplay platformDisplay() {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  auto getDisplay = lookUp<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
  if (!getDisplay)
    return EGL_NO_DISPLAY;
  if (wordInList(client, "EGL_MESA_platform_surfaceless")) {
    EGLDisplay display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display != EGL_NO_DISPLAY)
      return display;
  }
  if (wordInList(client, "EGL_EXT_platform_device") && wordInList(client, "EGL_EXT_device_enumeration")) {
    auto queryDevices = lookUp<PFNEGLQUERYDEVICESEXTPROC>("eglQueryDevicesEXT");
    EGLDeviceEXT device = nullptr;
    EGLint count = 0;
    if (queryDevices && queryDevices(1, &device, &count) && count > 0)
      return getDisplay(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
  }
  return EGL_NO_DISPLAY;
}

int configAttribute(EGLConfig config, EGLint name) {
  EGLint value = 0;
  eglGetConfigAttrib(state.eglDisplay, config, name, &value);
  return value;
}

}  // namespace

bool startOffscreen(std::string& why) {
  EGLDisplay display = platformDisplay();
  if (display == EGL_NO_DISPLAY) {
    why = "EGL offers neither the surfaceless nor the device platform";
    return false;
  }
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) {
    why = "EGL could not be initialised";
    return false;
  }
  if (!eglBindAPI(EGL_OPENGL_API)) {
    eglTerminate(display);
    why = "EGL offers no desktop OpenGL";
    return false;
  }
  state.eglDisplay = display;
  return true;
}

void stopOffscreen() {
  if (state.eglDisplay == EGL_NO_DISPLAY)
    return;
  eglMakeCurrent(state.eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglTerminate(state.eglDisplay);
  eglReleaseThread();
  state.eglDisplay = EGL_NO_DISPLAY;
}

bool openOffscreenWindow(int width, int height, int redBits, int greenBits, int blueBits,
                         int alphaBits, int depthBits, int stencilBits) {
  WindowRecord& w = state.window;
  // Sizes are minimums here; EGL sorts the matches smallest first, so the
  // first is the closest.
  const EGLint wanted[] = {EGL_SURFACE_TYPE,    EGL_PBUFFER_BIT,
                           EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                           EGL_RED_SIZE,        redBits,
                           EGL_GREEN_SIZE,      greenBits,
                           EGL_BLUE_SIZE,       blueBits,
                           EGL_ALPHA_SIZE,      alphaBits,
                           EGL_DEPTH_SIZE,      depthBits > 24 ? 24 : depthBits,
                           EGL_STENCIL_SIZE,    stencilBits,
                           EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(state.eglDisplay, wanted, &config, 1, &count) || count < 1)
    return false;
  const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  w.eglSurface = eglCreatePbufferSurface(state.eglDisplay, config, size);
  if (w.eglSurface != EGL_NO_SURFACE)
    w.eglContext = eglCreateContext(state.eglDisplay, config, EGL_NO_CONTEXT, nullptr);
  if (w.eglContext == EGL_NO_CONTEXT ||
      !eglMakeCurrent(state.eglDisplay, w.eglSurface, w.eglSurface, w.eglContext)) {
    closeOffscreenWindow();
    return false;
  }
  ContextInfo& info = state.info;
  info = ContextInfo();
  info.redBits = configAttribute(config, EGL_RED_SIZE);
  info.greenBits = configAttribute(config, EGL_GREEN_SIZE);
  info.blueBits = configAttribute(config, EGL_BLUE_SIZE);
  info.alphaBits = configAttribute(config, EGL_ALPHA_SIZE);
  info.depthBits = configAttribute(config, EGL_DEPTH_SIZE);
  info.stencilBits = configAttribute(config, EGL_STENCIL_SIZE);
  info.samples = configAttribute(config, EGL_SAMPLES);
  info.accelerated = configAttribute(config, EGL_CONFIG_CAVEAT) != EGL_SLOW_CONFIG && !softwareRenderer();
  return true;
}

void closeOffscreenWindow() {
  WindowRecord& w = state.window;
  if (w.eglContext != EGL_NO_CONTEXT || w.eglSurface != EGL_NO_SURFACE)
    eglMakeCurrent(state.eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (w.eglContext != EGL_NO_CONTEXT)
    eglDestroyContext(state.eglDisplay, w.eglContext);
  if (w.eglSurface != EGL_NO_SURFACE)
    eglDestroySurface(state.eglDisplay, w.eglSurface);
  w.eglContext = EGL_NO_CONTEXT;
  w.eglSurface = EGL_NO_SURFACE;
}

const char* offscreenExtensions() {
  return state.eglDisplay != EGL_NO_DISPLAY ? eglQueryString(state.eglDisplay, EGL_EXTENSIONS) : nullptr;
}

}  // namespace tovel::GL::Ovik::detail
