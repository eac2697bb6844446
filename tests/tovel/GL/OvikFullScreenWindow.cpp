// A program for the display-mode tests: opens a full-screen window through
// the window layer and keeps presenting frames until the window closes, so
// that a test can end it in every way a user or the system can and watch
// the desktop mode come back.
//
//   ovik_fullscreen_window WIDTH HEIGHT [stay]
//
// Prints "open WINDOW WIDTH HEIGHT" once the window is up (the X window id
// in decimal and the size it got), and "closed" once it closed through
// Escape or a close request. Then returns 0, or with "stay" waits to be
// killed. Exits 1 when the window layer cannot start or open the window.

#include <tovel/GL/Ovik/Ovik.h>

#include <GL/gl.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Ovik = tovel::GL::Ovik;

namespace {

bool escapePressed = false;

void onKey(int key, int action) {
  if (key == Ovik::KEY_ESC && action == Ovik::PRESS)
    escapePressed = true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3)
    return 2;
  bool stay = argc > 3 && std::strcmp(argv[3], "stay") == 0;
  if (!Ovik::init())
    return 1;
  if (!Ovik::openWindow(std::atoi(argv[1]), std::atoi(argv[2]), 8, 8, 8, 0, 24, 0,
                        Ovik::FULLSCREEN))
    return 1;
  Ovik::setKeyCallback(onKey);
  int width, height;
  Ovik::getWindowSize(width, height);
  std::printf("open %lu %d %d\n", Ovik::getNativeWindow(), width, height);
  std::fflush(stdout);

  float shade = 0.f;
  while (Ovik::isWindowOpened() && !escapePressed) {
    shade = shade > 1.f ? 0.f : shade + 0.01f;
    glClearColor(shade, 0.2f, 0.4f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    Ovik::swapBuffers();
    // Frame pacing only; a full-speed loop would starve the test.
    poll(nullptr, 0, 10);
  }
  Ovik::closeWindow();
  std::printf("closed\n");
  std::fflush(stdout);
  while (stay)
    pause();
  Ovik::terminate();
  return 0;
}
