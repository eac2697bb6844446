#include "ModeChoice.h"
#include "State.h"

#include <X11/extensions/Xrandr.h>

#include <csignal>
#include <cstring>
#include <string>

namespace tovel::GL::Ovik::detail {

namespace {

// The desktop configuration saved by the first switch; restored on close,
// on focus loss and on every exit path. Plain data so that the crash
// handler can read it.
struct SavedMode {
  volatile sig_atomic_t switched = 0;
  SizeID size = 0;
  Rotation rotation = 0;
  short rate = 0;
  char displayName[256] = {};
};
SavedMode saved;

const int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL,
                             SIGTERM, SIGINT,  SIGHUP, SIGQUIT};
struct sigaction previousActions[sizeof(kFatalSignals) / sizeof(kFatalSignals[0])];
bool handlersInstalled = false;

bool hasRandr(Display* display) {
  int eventBase, errorBase;
  return XRRQueryExtension(display, &eventBase, &errorBase);
}

bool setConfig(Display* display, ::Window root, SizeID size, Rotation rotation, short rate) {
  XRRScreenConfiguration* config = XRRGetScreenInfo(display, root);
  if (!config)
    return false;
  Status status = rate > 0
      ? XRRSetScreenConfigAndRate(display, config, root, size, rotation, rate, CurrentTime)
      : XRRSetScreenConfig(display, config, root, size, rotation, CurrentTime);
  XRRFreeScreenConfigInfo(config);
  return status == Success;
}

// Best effort from a dying process: the main connection may be in the
// middle of a request, so a fresh one carries the restore.
void onFatalSignal(int signal) {
  if (saved.switched) {
    if (Display* display = XOpenDisplay(saved.displayName)) {
      setConfig(display, DefaultRootWindow(display), saved.size, saved.rotation, saved.rate);
      XCloseDisplay(display);
    }
    saved.switched = 0;
  }
  for (std::size_t i = 0; i < sizeof(kFatalSignals) / sizeof(kFatalSignals[0]); ++i) {
    if (kFatalSignals[i] == signal) {
      sigaction(signal, &previousActions[i], nullptr);
      break;
    }
  }
  raise(signal);
}

void installFatalSignalHandlers() {
  if (handlersInstalled)
    return;
  handlersInstalled = true;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (std::size_t i = 0; i < sizeof(kFatalSignals) / sizeof(kFatalSignals[0]); ++i)
    sigaction(kFatalSignals[i], &action, &previousActions[i]);
}

}  // namespace

void enterFullScreenMode(int width, int height, int depth, int refreshHint, int& outWidth,
                         int& outHeight, int& outDepth) {
  Display* display = state.display;
  outWidth = DisplayWidth(display, state.screen);
  outHeight = DisplayHeight(display, state.screen);
  outDepth = DefaultDepth(display, state.screen);
  if (!hasRandr(display))
    return;
  XRRScreenConfiguration* config = XRRGetScreenInfo(display, state.root);
  if (!config)
    return;

  // X cannot change the colour depth, so every mode has the screen's.
  int sizeCount = 0;
  XRRScreenSize* sizes = XRRConfigSizes(config, &sizeCount);
  std::vector<VideoMode> modes;
  std::vector<SizeID> modeSizes;
  for (int i = 0; i < sizeCount; ++i) {
    int rateCount = 0;
    short* rates = XRRConfigRates(config, i, &rateCount);
    if (rateCount == 0) {
      modes.push_back({sizes[i].width, sizes[i].height, outDepth, 0});
      modeSizes.push_back(SizeID(i));
    }
    for (int r = 0; r < rateCount; ++r) {
      modes.push_back({sizes[i].width, sizes[i].height, outDepth, rates[r]});
      modeSizes.push_back(SizeID(i));
    }
  }
  int chosen = chooseMode(modes, width, height, depth, refreshHint);
  if (chosen < 0) {
    XRRFreeScreenConfigInfo(config);
    return;
  }

  Rotation rotation = 0;
  SizeID currentSize = XRRConfigCurrentConfiguration(config, &rotation);
  short currentRate = XRRConfigCurrentRate(config);
  SizeID size = modeSizes[chosen];
  short rate = refreshHint > 0 ? short(modes[chosen].refreshRate) : 0;
  bool needed = size != currentSize || (rate > 0 && rate != currentRate);
  if (needed) {
    // The desktop mode is the one found before the first switch; a
    // second switch (focus regained) must not save the game mode.
    if (!saved.switched) {
      saved.size = currentSize;
      saved.rotation = rotation;
      saved.rate = currentRate;
      std::strncpy(saved.displayName, DisplayString(display), sizeof saved.displayName - 1);
    }
    installFatalSignalHandlers();
    saved.switched = 1;
    if (setConfig(display, state.root, size, rotation, rate)) {
      outWidth = modes[chosen].width;
      outHeight = modes[chosen].height;
    } else {
      restoreDesktopMode();
    }
  } else {
    outWidth = modes[chosen].width;
    outHeight = modes[chosen].height;
  }
  XRRFreeScreenConfigInfo(config);
  XSync(display, False);
}

void restoreDesktopMode() {
  if (!saved.switched || !state.display)
    return;
  setConfig(state.display, state.root, saved.size, saved.rotation, saved.rate);
  saved.switched = 0;
  XSync(state.display, False);
}

int currentRefreshRate() {
  if (!hasRandr(state.display))
    return 0;
  XRRScreenConfiguration* config = XRRGetScreenInfo(state.display, state.root);
  if (!config)
    return 0;
  int rate = XRRConfigCurrentRate(config);
  XRRFreeScreenConfigInfo(config);
  return rate > 1 ? rate : 0;
}

}  // namespace tovel::GL::Ovik::detail
