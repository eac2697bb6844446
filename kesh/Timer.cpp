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
  base = now();
}

double Timer::getTime() const {
  if (!started)
    return 0.0;
  if (paused)
    return base;
  return now() - base;
}

void Timer::setTime(double time) {
  if (!started)
    return;
  if (time < 0.0)
    time = 0.0;
  if (paused)
    base = time;
  else
    base = now() - time;
}

void Timer::shift(double seconds) {
  if (!started)
    return;
  // Paused, the base is the reading; running, it is the moment of zero,
  // which moves the other way.
  base += paused ? seconds : -seconds;
}

void Timer::setPaused(bool state) {
  if (!started || state == paused)
    return;
  paused = state;
  base = now() - base;
}

}  // namespace kesh
