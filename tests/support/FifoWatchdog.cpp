/*
 * Runs the work on a second thread and waits on a condition variable, so that a hang becomes a
 * test failure and the join can still follow.
 */
#include "FifoWatchdog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace test {

void finishesWithin(const std::string& fifo, const std::function<void()>& work) {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread worker([&] {
    work();
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    finished.notify_all();
  });
  std::unique_lock<std::mutex> lock(mutex);
  const bool inTime = finished.wait_for(lock, std::chrono::seconds(20), [&] { return done; });
  // The worker takes this mutex after its work: holding it into join() would deadlock.
  lock.unlock();
  int writer = -1;
  if (!inTime) {
    ADD_FAILURE() << "hangs";
    // Non-blocking, because without a reader a plain open for writing would itself wait.
    writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  }
  worker.join();
  if (writer >= 0)
    ::close(writer);
}

}  // namespace test
