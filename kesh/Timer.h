#pragma once

namespace kesh {

// A stopwatch in seconds on the monotonic clock. While paused the reading
// stands still; on resumption it goes on from the same value.
class Timer {
public:
  static double getCurrentTime();

  void start();
  // 0 when not started.
  double getTime() const;
  // Negative times count as 0; does nothing before start().
  void setTime(double time);
  void setPaused(bool state);
  bool isStarted() const { return started; }
  bool isPaused() const { return paused; }

private:
  bool started = false;
  bool paused = false;
  // The clock time at which the reading was zero while running, or the
  // frozen reading while paused.
  double base = 0.0;
};

}  // namespace kesh
