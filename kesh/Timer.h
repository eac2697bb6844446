#pragma once

#include <functional>

namespace kesh {

// A stopwatch in seconds on the monotonic clock. While paused the reading
// stands still; on resumption it goes on from the same value.
class Timer {
public:
  // Where a timer takes its clock from: seconds on a clock that never runs
  // backwards. Tests give one that they move themselves.
  using Clock = std::function<double()>;

  static double getCurrentTime();

  // On the monotonic clock of getCurrentTime().
  Timer() = default;
  // On `clock`; an empty one means getCurrentTime().
  explicit Timer(Clock clock) : clock(std::move(clock)) {}

  void start();
  // 0 when not started.
  double getTime() const;
  // Negative times count as 0; does nothing before start().
  void setTime(double time);
  // Moves the reading by `seconds` (either way) without reading the clock,
  // so a running timer loses nothing of its pace to the call itself, as a
  // setTime(getTime() + seconds) would. Does nothing before start().
  void shift(double seconds);
  void setPaused(bool state);
  bool isStarted() const { return started; }
  bool isPaused() const { return paused; }

private:
  double now() const { return clock ? clock() : getCurrentTime(); }

  Clock clock;
  bool started = false;
  bool paused = false;
  // The clock time at which the reading was zero while running, or the
  // frozen reading while paused.
  double base = 0.0;
};

}  // namespace kesh
