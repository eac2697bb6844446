#pragma once

#include <string>
#include <vector>

namespace test::gl {

// Runs build/brindel (or any program) as a child process in a folder, for
// whole-program tests against the test's X display.
class Program {
public:
  // `arguments` follow the program's name on its command line.
  Program(const std::string& executable, const std::string& folder,
          const std::vector<std::string>& arguments = {});
  ~Program();  // kills the child if it still runs
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Waits up to timeoutSeconds for the child to end; true when it did.
  bool waitForExit(double timeoutSeconds);
  bool hasExited();
  // Sends the running child a signal (SIGINT for a Ctrl+C).
  void sendSignal(int signal);
  int exitCode() const { return status; }
  // Everything the child wrote to standard error; so far while it runs.
  std::string errorOutput() const;
  // Everything the child wrote to standard output, once it has ended.
  std::string output() const;
  double secondsRunning() const;

private:
  int pid = -1;
  int status = -1;
  bool exited = false;
  std::string errorFile;
  std::string outputFile;
  double startTime;
};

// A temporary folder to run the program in: it holds data/ with the shared
// assets every run needs whatever the show (the default font), and no show.
std::string makeRunFolder(const std::string& folder);

// The top-level window whose name is title, or 0.
unsigned long findWindow(const std::string& title);
// Waits until a window of that name is mapped; 0 after the time-out.
unsigned long waitForWindow(const std::string& title, double timeoutSeconds = 30.0);

// The size of a window in pixels; false when there is no such window.
bool windowSize(unsigned long window, int& width, int& height);

struct Pixel {
  int r, g, b;
};
// A pixel of the screen as the X server holds it (root window coordinates).
Pixel screenPixel(int x, int y);

}  // namespace test::gl
