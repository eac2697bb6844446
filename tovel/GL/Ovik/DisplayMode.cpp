// Sections: the saved desktop mode; the restorer process; signal
// handlers; switching and restoring.

#include "ModeChoice.h"
#include "State.h"

#include <kesh/Log.h>

#include <X11/extensions/Xrandr.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

namespace tovel::GL::Ovik::detail {

namespace {

// ---- the saved desktop mode ----

// The desktop configuration found before the first switch (and again
// before every switch that follows a restore); restored on close and on
// focus loss.
struct SavedMode {
  bool switched = false;
  SizeID size = 0;
  Rotation rotation = 0;
  short rate = 0;
  int width = 0, height = 0;
};
SavedMode saved;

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

// ---- the restorer process ----
//
// The first switch starts a small process that can outlive the program:
// it holds its own X connection and waits on a socket whose other end only
// this process holds, until terminate() or the end of the process. Before every switch the program tells it the
// desktop mode and the mode it is about to set; after every restore, that
// there is nothing to do. When the socket closes, however the program
// ended (normal exit, crash, SIGKILL, a killed X connection), the
// restorer puts the desktop mode back if the screen is still in the mode
// the program set, then exits. A screen that someone else changed since
// is left alone, and so is one the program restored itself.
//
// A sequenced-packet socket rather than a pipe: it keeps messages whole,
// and sending with MSG_NOSIGNAL cannot raise SIGPIPE in the program should
// the restorer be gone.

struct RestorerMessage {
  // The mode set, width 0 when the desktop mode is back. Rate 0: any.
  int setWidth = 0, setHeight = 0, setRate = 0;
  int desktopWidth = 0, desktopHeight = 0, desktopRate = 0, desktopRotation = 0;
};

// The program's end of the socket, -1 while no restorer runs; static
// because the fatal-signal handler must reach it. Closing it is what tells
// the restorer to act: terminate() does, the fatal-signal handler does
// (hence sig_atomic_t), and so does the end of the process.
volatile sig_atomic_t restorerSocket = -1;

int ignoreXError(Display*, XErrorEvent*) {
  return 0;
}

// Without a server there is nothing left to restore.
int restorerLostServer(Display*) {
  _exit(0);
}

// Puts the desktop mode back when the screen still shows the mode the
// program set.
void restoreIfStillSet(Display* display, const RestorerMessage& message) {
  ::Window root = DefaultRootWindow(display);
  XRRScreenConfiguration* config = XRRGetScreenInfo(display, root);
  if (!config)
    return;
  int count = 0;
  XRRScreenSize* sizes = XRRConfigSizes(config, &count);
  Rotation rotation = 0;
  SizeID current = XRRConfigCurrentConfiguration(config, &rotation);
  short rate = XRRConfigCurrentRate(config);
  bool stillSet = current < count && sizes[current].width == message.setWidth &&
                  sizes[current].height == message.setHeight &&
                  (message.setRate == 0 || rate == message.setRate);
  if (stillSet) {
    for (int i = 0; i < count; ++i) {
      if (sizes[i].width == message.desktopWidth && sizes[i].height == message.desktopHeight) {
        Rotation desktopRotation = Rotation(message.desktopRotation);
        if (message.desktopRate > 0)
          XRRSetScreenConfigAndRate(display, config, root, SizeID(i), desktopRotation,
                                    short(message.desktopRate), CurrentTime);
        else
          XRRSetScreenConfig(display, config, root, SizeID(i), desktopRotation, CurrentTime);
        break;
      }
    }
  }
  XRRFreeScreenConfigInfo(config);
  XSync(display, False);
}

// The restorer's whole life, in the grandchild of fork. Never returns:
// _exit keeps the program's exit handlers, leak checks and X connection
// out of it.
[[noreturn]] void runRestorer(int socket, const std::string& displayName) {
  // Default dispositions (the program's handlers are not ours to run),
  // no signal blocked, and no SIGPIPE from a dying server.
  for (int s = 1; s < NSIG; ++s)
    if (s != SIGKILL && s != SIGSTOP)
      signal(s, SIG_DFL);
  signal(SIGPIPE, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  prctl(PR_SET_NAME, "ovik-restorer", 0, 0, 0);

  // Keep only the socket (as fd 3); the standard streams go nowhere. No
  // other inherited descriptor (the program's X connection, files,
  // sockets of a test harness) stays open in here.
  if (socket != 3) {
    if (dup2(socket, 3) < 0)
      _exit(1);
  }
  if (close_range(4, ~0u, 0) != 0) {
    for (int fd = 4, last = int(sysconf(_SC_OPEN_MAX)); fd < last; ++fd)
      close(fd);
  }
  int null = open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3; ++fd)
    if (null >= 0 && null != fd)
      dup2(null, fd);
  if (null > 3)
    close(null);

  XSetErrorHandler(ignoreXError);
  XSetIOErrorHandler(restorerLostServer);
  Display* display = XOpenDisplay(displayName.c_str());
  if (!display)
    _exit(0);

  RestorerMessage last;
  for (;;) {
    RestorerMessage message;
    ssize_t got = recv(3, &message, sizeof message, 0);
    if (got == ssize_t(sizeof message)) {
      last = message;
      continue;
    }
    if (got < 0 && errno == EINTR)
      continue;
    break;  // the program is gone (0) or the socket broke
  }
  if (last.setWidth > 0)
    restoreIfStillSet(display, last);
  _exit(0);
}

// Forks twice so that the restorer is nobody's child (no zombie in the
// program, nothing for the program's waitpid to see) and in a session of
// its own (a signal to the program's process group leaves it alone).
void startRestorer(const std::string& displayName) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    kesh::Log::warning("Cannot start the display mode restorer: %s", std::strerror(errno));
    return;
  }
  pid_t child = fork();
  if (child < 0) {
    kesh::Log::warning("Cannot start the display mode restorer: %s", std::strerror(errno));
    close(ends[0]);
    close(ends[1]);
    return;
  }
  if (child == 0) {
    setsid();
    if (fork() == 0) {
      close(ends[0]);
      runRestorer(ends[1], displayName);
    }
    _exit(0);
  }
  close(ends[1]);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  shutdown(ends[0], SHUT_RD);
  restorerSocket = ends[0];
}

// Never blocks; a restorer that is gone is no reason to stop the program.
void tellRestorer(const RestorerMessage& message) {
  int socket = restorerSocket;
  if (socket >= 0)
    send(socket, &message, sizeof message, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// ---- signal handlers ----
//
// Only async-signal-safe work: closing the socket hands the restore to
// the restorer at once, before a core dump or a slow death. Installed
// only where the action is still the default one (which ends the
// process): an ignored SIGPIPE stays ignored, and a handler of the
// program's own stays in charge (the restorer acts whenever the process
// ends anyway).

const int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL,  SIGTERM,
                             SIGINT,  SIGHUP,  SIGQUIT, SIGPIPE};
bool handlersInstalled = false;

void onFatalSignal(int signal) {
  int savedErrno = errno;
  int socket = restorerSocket;
  restorerSocket = -1;
  if (socket >= 0)
    close(socket);
  // SA_RESETHAND put the default action back and the signal stays blocked
  // until this returns; then the raised one ends the process.
  raise(signal);
  errno = savedErrno;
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
  for (int signal : kFatalSignals) {
    struct sigaction previous;
    if (sigaction(signal, nullptr, &previous) != 0)
      continue;
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_DFL)
      sigaction(signal, &action, nullptr);
  }
}

}  // namespace

// ---- switching and restoring ----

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
      saved.width = currentSize < sizeCount ? sizes[currentSize].width : outWidth;
      saved.height = currentSize < sizeCount ? sizes[currentSize].height : outHeight;
    }
    if (restorerSocket < 0)
      startRestorer(state.displayName);
    installFatalSignalHandlers();
    // Told before the switch: a program that dies in between leaves a
    // screen that is not in this mode, which the restorer leaves alone.
    RestorerMessage message;
    message.setWidth = modes[chosen].width;
    message.setHeight = modes[chosen].height;
    message.setRate = rate;
    message.desktopWidth = saved.width;
    message.desktopHeight = saved.height;
    message.desktopRate = saved.rate;
    message.desktopRotation = saved.rotation;
    tellRestorer(message);
    saved.switched = true;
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
  XSync(state.display, False);
  saved.switched = false;
  // Only once the desktop mode is back: dying before this leaves the
  // restorer still able to act.
  tellRestorer(RestorerMessage());
}

void stopRestorer() {
  int socket = restorerSocket;
  restorerSocket = -1;
  if (socket >= 0)
    close(socket);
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
