#pragma once

#include <functional>
#include <string>

namespace test {

// Runs `work` on a thread of its own and fails the test when it has not
// finished within 20 seconds. The FIFO at `fifo` is then opened for
// writing, which lets a reader blocked on opening or reading it go, so that
// the test ends either way instead of hanging (a hang elsewhere is only
// reported). `fifo` may name nothing.
void finishesWithin(const std::string& fifo, const std::function<void()>& work);

}  // namespace test
