// The yardstick for the program's start-up: the least a GL program on X
// does before its first frame is seen. It opens the display, a 640x480
// window with a double-buffered RGBA visual and a GL context, clears,
// swaps, waits for the frame to be done and quits. No library but libX11
// and libGL.
//
// "RawGLX SECONDS" goes on clearing and swapping until SECONDS have passed
// since its first frame, as the player plays a show of that length before
// it quits: start-up to a show's end is then compared with the same span
// of frames, not with one frame. The clock is libc's, so that the program
// loads no more libraries than before.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 0.0;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fputs("RawGLX: cannot open the display\n", stderr);
    return 1;
  }
  int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                      GLX_DEPTH_SIZE, 24, None};
  XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
  if (!visual) {
    std::fputs("RawGLX: no visual\n", stderr);
    return 1;
  }
  Window root = RootWindow(display, visual->screen);
  XSetWindowAttributes settings = {};
  settings.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
  settings.event_mask = ExposureMask | StructureNotifyMask;
  Window window = XCreateWindow(display, root, 0, 0, 640, 480, 0, visual->depth, InputOutput, visual->visual,
                                CWColormap | CWEventMask, &settings);
  XMapWindow(display, window);
  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type == MapNotify)
      break;
  }
  GLXContext context = glXCreateContext(display, visual, nullptr, True);
  glXMakeCurrent(display, window, context);
  glClearColor(0.f, 0.5f, 1.f, 1.f);
  timespec first, now;
  clock_gettime(CLOCK_MONOTONIC, &first);
  do {
    glClear(GL_COLOR_BUFFER_BIT);
    glXSwapBuffers(display, window);
    clock_gettime(CLOCK_MONOTONIC, &now);
  } while (double(now.tv_sec - first.tv_sec) + 1e-9 * double(now.tv_nsec - first.tv_nsec) < seconds);
  glFinish();
  glXMakeCurrent(display, None, nullptr);
  glXDestroyContext(display, context);
  XDestroyWindow(display, window);
  XFree(visual);
  XCloseDisplay(display);
  return 0;
}
