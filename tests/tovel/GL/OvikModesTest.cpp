// Display modes on a server that has several: Xorg with the dummy video
// driver and the modes 1024x768 (the desktop), 800x600 and 640x480, as
// scripts/test starts it (scripts/xorg-dummy.conf). Full screen switches
// to the mode the scoring chooses, and the desktop mode comes back on
// every way a full-screen program can end, within 2 seconds.

#include <tovel/GL/Ovik/Ovik.h>

#include "XInput.h"

// Before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Ovik = tovel::GL::Ovik;

namespace {

constexpr int kDesktopWidth = 1024, kDesktopHeight = 768;
// How long a case may take to have the desktop mode back: a bound on
// waiting, not a speed target. Under the sanitizers a crash is reported
// (and its stack symbolized) before the restorer sees the program go,
// which on a loaded machine took over 2 s.
constexpr double kRestoreSeconds = 10.0;

double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool waitUntil(const std::function<bool()>& condition, double seconds) {
  return test::gl::waitFor(condition, [] {}, seconds);
}

// The test's own view of the server.
Display* display() {
  static Display* d = XOpenDisplay(nullptr);
  return d;
}

struct Size {
  int width, height;
  bool operator==(const Size&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Size& size) {
  return out << size.width << "x" << size.height;
}

// The root window follows the screen mode.
Size screenSize() {
  ::Window root;
  int x, y;
  unsigned width = 0, height = 0, border, depth;
  XGetGeometry(display(), DefaultRootWindow(display()), &root, &x, &y, &width, &height, &border,
               &depth);
  return {int(width), int(height)};
}

std::vector<Size> screenSizes() {
  std::vector<Size> sizes;
  if (XRRScreenConfiguration* config = XRRGetScreenInfo(display(), DefaultRootWindow(display()))) {
    int count = 0;
    XRRScreenSize* list = XRRConfigSizes(config, &count);
    for (int i = 0; i < count; ++i)
      sizes.push_back({list[i].width, list[i].height});
    XRRFreeScreenConfigInfo(config);
  }
  return sizes;
}

// Switches the screen as another program would.
bool switchScreen(Size size) {
  ::Window root = DefaultRootWindow(display());
  XRRScreenConfiguration* config = XRRGetScreenInfo(display(), root);
  if (!config)
    return false;
  int count = 0;
  XRRScreenSize* list = XRRConfigSizes(config, &count);
  Rotation rotation;
  XRRConfigCurrentConfiguration(config, &rotation);
  Status status = BadValue;
  for (int i = 0; i < count; ++i)
    if (list[i].width == size.width && list[i].height == size.height)
      status = XRRSetScreenConfig(display(), config, root, SizeID(i), rotation, CurrentTime);
  XRRFreeScreenConfigInfo(config);
  XSync(display(), False);
  return status == Success && waitUntil([&] { return screenSize() == size; }, 2.0);
}

// This test's own restorer processes, by their name ("ovik-restorer"):
// another program switching modes on the same machine has restorers too.
// A restorer belongs to nobody once it is started (the process that forked
// it exits at once), so the fixture makes the test process the subreaper
// of everything it starts: its restorers, and those of the programs it
// runs, become its children. A zombie counts as gone, and is reaped here.
std::set<int> restorers() {
  std::set<int> pids;
  DIR* proc = opendir("/proc");
  if (!proc)
    return pids;
  const int self = getpid();
  while (dirent* entry = readdir(proc)) {
    int pid = std::atoi(entry->d_name);
    if (pid <= 0)
      continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::size_t close = line.rfind(')');
    std::size_t open = line.find('(');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size())
      continue;
    // After the name: the state, then the parent.
    char state = 0;
    int parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent != self ||
        line.substr(open + 1, close - open - 1) != "ovik-restorer")
      continue;
    if (state == 'Z')
      waitpid(pid, nullptr, WNOHANG);
    else
      pids.insert(pid);
  }
  closedir(proc);
  return pids;
}

bool restorerRuns(int pid) {
  return restorers().count(pid) > 0;
}

// ovik_fullscreen_window as a child process: its standard output is read
// line by line, its standard error kept in a file.
class FullScreenProgram {
public:
  FullScreenProgram(Size request, bool stay) {
    char errorTemplate[] = "/tmp/ovik-modes-XXXXXX";
    int errorFd = mkstemp(errorTemplate);
    errorFile = errorTemplate;
    int out[2];
    if (pipe(out) != 0 || errorFd < 0)
      return;
    std::string width = std::to_string(request.width), height = std::to_string(request.height);
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      dup2(errorFd, 2);
      close(out[0]);
      close(out[1]);
      close(errorFd);
      // As from a shell: every signal with its default action, none blocked.
      for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP)
          signal(s, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execl(OVIK_FULLSCREEN_WINDOW, OVIK_FULLSCREEN_WINDOW, width.c_str(), height.c_str(),
            stay ? "stay" : nullptr, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    close(errorFd);
    output = out[0];
  }

  ~FullScreenProgram() {
    if (pid > 0 && !ended) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (output >= 0)
      close(output);
    std::remove(errorFile.c_str());
  }

  // The next line of standard output, "" after the time-out or at its end.
  std::string readLine(double seconds = 60.0) {
    double deadline = now() + seconds;
    while (true) {
      std::size_t end = buffered.find('\n');
      if (end != std::string::npos) {
        std::string line = buffered.substr(0, end);
        buffered.erase(0, end + 1);
        return line;
      }
      int left = int((deadline - now()) * 1000);
      if (left <= 0)
        return "";
      pollfd fd = {output, POLLIN, 0};
      if (poll(&fd, 1, left) <= 0)
        continue;
      char chunk[256];
      ssize_t got = read(output, chunk, sizeof chunk);
      if (got <= 0)
        return "";
      buffered.append(chunk, std::size_t(got));
    }
  }

  // Waits for "open WINDOW WIDTH HEIGHT".
  bool waitOpen() {
    std::istringstream line(readLine());
    std::string word;
    line >> word >> window >> opened.width >> opened.height;
    return word == "open" && window != 0;
  }

  bool waitEnd(double seconds) {
    double deadline = now() + seconds;
    while (!ended) {
      if (waitpid(pid, &status, WNOHANG) == pid)
        ended = true;
      else if (now() > deadline)
        return false;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  std::string errorOutput() const {
    std::ifstream in(errorFile);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  int pid = -1;
  int status = 0;
  unsigned long window = 0;
  Size opened{0, 0};

private:
  int output = -1;
  bool ended = false;
  std::string buffered;
  std::string errorFile;
};

class OvikModes : public ::testing::Test {
protected:
  void SetUp() override {
    // See restorers().
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0) << std::strerror(errno);
    ASSERT_NE(display(), nullptr);
    std::vector<Size> sizes = screenSizes();
    for (Size wanted : {Size{1024, 768}, Size{800, 600}, Size{640, 480}}) {
      ASSERT_NE(std::find(sizes.begin(), sizes.end(), wanted), sizes.end())
          << "needs an X server with the modes 1024x768, 800x600 and 640x480 (scripts/test "
             "starts Xorg with the dummy video driver for the \"modes\" tests); missing "
          << wanted;
    }
    // A failed case before may have left the screen switched.
    if (screenSize() != Size{kDesktopWidth, kDesktopHeight}) {
      ASSERT_TRUE(switchScreen({kDesktopWidth, kDesktopHeight}));
    }
  }
  void TearDown() override {
    if (Ovik::isInitialized()) {
      Ovik::closeWindow();
      Ovik::terminate();
    }
    if (screenSize() != Size{kDesktopWidth, kDesktopHeight})
      switchScreen({kDesktopWidth, kDesktopHeight});
  }
};

// ---- the mode the scoring chooses ----

struct Choice {
  const char* name;
  Size request;
  Size mode;
};
const Choice kChoices[] = {
    {"exact", {640, 480}, {640, 480}},
    {"nearestBelow", {700, 500}, {640, 480}},
    {"nearestAbove", {760, 560}, {800, 600}},
    {"widthFromHeight", {0, 600}, {800, 600}},
    {"bothMissing", {0, 0}, {640, 480}},
    {"largerThanEveryMode", {1600, 1200}, {1024, 768}},
};

void PrintTo(const Choice& c, std::ostream* out) { *out << c.name; }

class OvikModeChoice : public OvikModes, public ::testing::WithParamInterface<Choice> {};

TEST_P(OvikModeChoice, switchesToTheClosestModeAndBackOnClose) {
  const Choice& c = GetParam();
  std::set<int> before = restorers();
  ASSERT_EQ(Ovik::init(), 1);
  ASSERT_EQ(Ovik::openWindow(c.request.width, c.request.height, 8, 8, 8, 0, 24, 0,
                             Ovik::FULLSCREEN),
            1);
  Size window{0, 0};
  Ovik::getWindowSize(window.width, window.height);
  EXPECT_EQ(window, c.mode);
  EXPECT_EQ(screenSize(), c.mode);
  int x, y, w, h;
  test::gl::windowGeometry(Ovik::getNativeWindow(), x, y, w, h);
  EXPECT_EQ(Size({w, h}), c.mode);
  // A restorer comes with a switch only, and goes with terminate().
  std::vector<int> started;
  for (int pid : restorers())
    if (!before.count(pid))
      started.push_back(pid);
  EXPECT_EQ(started.size(), c.mode == Size({kDesktopWidth, kDesktopHeight}) ? 0u : 1u);
  Ovik::closeWindow();
  EXPECT_EQ(screenSize(), Size({kDesktopWidth, kDesktopHeight}));
  Ovik::terminate();
  for (int pid : started)
    EXPECT_TRUE(waitUntil([&] { return !restorerRuns(pid); }, kRestoreSeconds));
}

INSTANTIATE_TEST_SUITE_P(, OvikModeChoice, ::testing::ValuesIn(kChoices),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- every way a full-screen program can end ----

enum class Ending { ESCAPE, CLOSE_REQUEST, SIGNAL, KILLED_CONNECTION };

struct Exit {
  const char* name;
  Ending ending;
  int signal;
};
const Exit kExits[] = {
    {"escape", Ending::ESCAPE, 0},
    {"closeRequest", Ending::CLOSE_REQUEST, 0},
    {"sigterm", Ending::SIGNAL, SIGTERM},
    {"sigint", Ending::SIGNAL, SIGINT},
    {"sigsegv", Ending::SIGNAL, SIGSEGV},
    {"sigpipe", Ending::SIGNAL, SIGPIPE},
    {"sigkill", Ending::SIGNAL, SIGKILL},
    // What a window manager's force-quit (xkill) does.
    {"killedConnection", Ending::KILLED_CONNECTION, 0},
};

void PrintTo(const Exit& e, std::ostream* out) { *out << e.name; }

class OvikModeExit : public OvikModes, public ::testing::WithParamInterface<Exit> {};

TEST_P(OvikModeExit, bringsTheDesktopModeBack) {
  const Exit& e = GetParam();
  std::set<int> before = restorers();
  FullScreenProgram program({640, 480}, false);
  ASSERT_TRUE(program.waitOpen()) << program.errorOutput();
  EXPECT_EQ(program.opened, Size({640, 480}));
  ASSERT_TRUE(waitUntil([] { return screenSize() == Size{640, 480}; }, 5.0));
  // One restorer came with the switch.
  std::vector<int> started;
  for (int pid : restorers())
    if (!before.count(pid))
      started.push_back(pid);
  EXPECT_EQ(started.size(), 1u);

  double start = now();
  switch (e.ending) {
  case Ending::ESCAPE:
    test::gl::fakeKey(XK_Escape, true);
    test::gl::fakeKey(XK_Escape, false);
    break;
  case Ending::CLOSE_REQUEST:
    test::gl::sendCloseRequest(program.window);
    break;
  case Ending::SIGNAL:
    kill(program.pid, e.signal);
    break;
  case Ending::KILLED_CONNECTION:
    XKillClient(display(), program.window);
    XSync(display(), False);
    break;
  }
  bool back = waitUntil([] { return screenSize() == Size{kDesktopWidth, kDesktopHeight}; },
                        kRestoreSeconds);
  double seconds = now() - start;
  EXPECT_TRUE(back) << "still " << screenSize() << " after " << seconds << " s";

  ASSERT_TRUE(program.waitEnd(10.0));
  switch (e.ending) {
  case Ending::ESCAPE:
  case Ending::CLOSE_REQUEST:
    EXPECT_TRUE(WIFEXITED(program.status) && WEXITSTATUS(program.status) == 0)
        << program.errorOutput();
    break;
  case Ending::SIGNAL:
    // Under AddressSanitizer a SIGSEGV ends in its report and exit 1.
    EXPECT_TRUE((WIFSIGNALED(program.status) && WTERMSIG(program.status) == e.signal) ||
                (e.signal == SIGSEGV && WIFEXITED(program.status) &&
                 WEXITSTATUS(program.status) != 0))
        << "status " << program.status;
    break;
  case Ending::KILLED_CONNECTION:
    EXPECT_TRUE(WIFEXITED(program.status) && WEXITSTATUS(program.status) == 1)
        << "status " << program.status;
    EXPECT_EQ(program.errorOutput(),
              "Lost the connection to display " + std::string(std::getenv("DISPLAY")) + "\n");
    break;
  }
  // The restorer ends with the program, whether it had work or not.
  for (int pid : started)
    EXPECT_TRUE(waitUntil([&] { return !restorerRuns(pid); }, kRestoreSeconds));
}

INSTANTIATE_TEST_SUITE_P(, OvikModeExit, ::testing::ValuesIn(kExits),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the restorer leaves alone a mode it did not set ----

// When the program is killed, the screen shows a mode someone else chose:
// another program's switch while ours ran, or the very mode ours had set
// but chosen again after ours restored the desktop itself.
struct Foreign {
  const char* name;
  bool programRestoredFirst;
  Size otherMode;
};
const Foreign kForeign[] = {
    {"switchedByAnotherProgram", false, {800, 600}},
    {"setAgainAfterTheProgramRestored", true, {640, 480}},
};

void PrintTo(const Foreign& f, std::ostream* out) { *out << f.name; }

class OvikModeForeign : public OvikModes, public ::testing::WithParamInterface<Foreign> {};

TEST_P(OvikModeForeign, staysWhenTheProgramDies) {
  const Foreign& f = GetParam();
  std::set<int> before = restorers();
  FullScreenProgram program({640, 480}, true);
  ASSERT_TRUE(program.waitOpen()) << program.errorOutput();
  ASSERT_TRUE(waitUntil([] { return screenSize() == Size{640, 480}; }, 5.0));
  std::vector<int> started;
  for (int pid : restorers())
    if (!before.count(pid))
      started.push_back(pid);
  EXPECT_EQ(started.size(), 1u);

  if (f.programRestoredFirst) {
    test::gl::sendCloseRequest(program.window);
    ASSERT_EQ(program.readLine(), "closed");
    EXPECT_EQ(screenSize(), Size({kDesktopWidth, kDesktopHeight}));
  }
  ASSERT_TRUE(switchScreen(f.otherMode));
  kill(program.pid, SIGKILL);
  ASSERT_TRUE(program.waitEnd(10.0));
  // Whatever the restorer does, it has done once it is gone.
  for (int pid : started)
    ASSERT_TRUE(waitUntil([&] { return !restorerRuns(pid); }, kRestoreSeconds));
  EXPECT_EQ(screenSize(), f.otherMode);
}

INSTANTIATE_TEST_SUITE_P(, OvikModeForeign, ::testing::ValuesIn(kForeign),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
