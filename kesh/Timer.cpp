/*
 * Derives elapsed seconds from clock differences, with no periodic update; the reading stays 0
 * until start() runs.
 */
#include <kesh/Timer.h>

#include <chrono>

namespace kesh {

double Timer::getCurrentTime() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void Timer::start() {
  started = true;
  paused = false;
  base = getCurrentTime();
}

double Timer::getTime() const {
  if (!started)
    return 0.0;
  if (paused)
    return base;
  return getCurrentTime() - base;
}

void Timer::setTime(double time) {
  if (!started)
    return;
  if (time < 0.0)
    time = 0.0;
  if (paused)
    base = time;
  else
    base = getCurrentTime() - time;
}

void Timer::setPaused(bool state) {
  if (!started || state == paused)
    return;
  paused = state;
  // One subtraction converts both ways: started at 100 and paused at 107, base becomes 7; resumed
  // at 120, it becomes 113.
  base = getCurrentTime() - base;
}

}  // namespace kesh
