/*
 * Forks a child that runs in a given folder with its two output streams sent to files there, then
 * follows it by polling waitpid. The first successful reap fixes the exit status; after that,
 * signals and the destructor leave the pid alone, since the system may have reused it. The window
 * helpers do not depend on the child: they share one X connection, opened on first use, and find
 * windows by walking the tree down from the root.
 */
#include "Program.h"

#include "XInput.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace test::gl {

namespace {

double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Display* display() {
  static Display* d = XOpenDisplay(nullptr);
  return d;
}

bool nameMatches(Window window, const std::string& title) {
  char* name = nullptr;
  bool match = false;
  if (XFetchName(display(), window, &name) && name) {
    match = title == name;
    XFree(name);
  }
  return match;
}

// Depth first, testing a window before its children, and returning the first exact match. It
// descends below the root's children because a window manager may have put the window inside a
// frame of its own.
Window search(Window window, const std::string& title) {
  if (nameMatches(window, title))
    return window;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display(), window, &root, &parent, &children, &count))
    return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; i++)
    found = search(children[i], title);
  if (children)
    XFree(children);
  return found;
}

}  // namespace

Program::Program(const std::string& executable, const std::string& folder,
                 const std::vector<std::string>& arguments)
    : startTime(now()) {
  errorFile = folder + "/.stderr";
  outputFile = folder + "/.stdout";
  // Built before the fork: the child only calls what is safe there.
  std::vector<char*> argv{const_cast<char*>(executable.c_str())};
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0)
      _exit(127);
    for (auto [file, target] : {std::pair{errorFile.c_str(), 2}, std::pair{outputFile.c_str(), 1}}) {
      int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        dup2(fd, target);
        close(fd);
      }
    }
    // This runs after the chdir, so a relative executable path is looked up from folder, not from
    // the test's own directory.
    execv(executable.c_str(), argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and stream buffers inherited
    // from the test, which would otherwise run or be flushed twice.
    _exit(127);
  }
}

Program::~Program() {
  if (pid > 0 && !exited) {
    kill(pid, SIGKILL);
    // Reaps the killed child so that it does not stay behind as a zombie.
    waitpid(pid, nullptr, 0);
  }
}

bool Program::hasExited() {
  if (exited || pid <= 0)
    return exited;
  int raw = 0;
  // With WNOHANG the result is 0 while the child still runs, which leaves the state untouched.
  if (waitpid(pid, &raw, WNOHANG) == pid) {
    exited = true;
    // Death by a signal is reported as 128 plus its number, so SIGKILL (9) gives 137.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }
  return exited;
}

void Program::sendSignal(int signal) {
  if (pid > 0 && !exited)
    kill(pid, signal);
}

bool Program::waitForExit(double timeoutSeconds) {
  double end = now() + timeoutSeconds;
  while (!hasExited()) {
    if (now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string Program::errorOutput() const {
  std::ifstream in(errorFile);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Program::output() const {
  std::ifstream in(outputFile);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool windowSize(unsigned long window, int& width, int& height) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display(), window, &attributes))
    return false;
  width = attributes.width;
  height = attributes.height;
  return true;
}

double Program::secondsRunning() const {
  return now() - startTime;
}

std::string makeRunFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  fs::create_directories(folder + "/data");
  // The target is made absolute because a relative link would be resolved from the link's own
  // folder.
  for (const char* asset : {"default.font", "default_font.png"})
    fs::create_symlink(fs::absolute(std::string("data/") + asset), folder + "/data/" + asset);
  return folder;
}

unsigned long findWindow(const std::string& title) {
  if (!display())
    return 0;
  return search(DefaultRootWindow(display()), title);
}

unsigned long waitForWindow(const std::string& title, double timeoutSeconds) {
  double end = now() + timeoutSeconds;
  while (now() < end) {
    if (Window w = findWindow(title)) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display(), w, &attributes) && attributes.map_state == IsViewable)
        return w;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

Pixel screenPixel(int x, int y) {
  XImage* image = XGetImage(display(), DefaultRootWindow(display()), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image)
    return {-1, -1, -1};
  unsigned long value = XGetPixel(image, 0, 0);
  // The shifts fit a 0xRRGGBB layout: 0x336699 gives 51, 102, 153.
  Pixel p{int((value & image->red_mask) >> 16), int((value & image->green_mask) >> 8),
          int(value & image->blue_mask)};
  XDestroyImage(image);
  return p;
}

}  // namespace test::gl
