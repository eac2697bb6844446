#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace test {

// Sets DISPLAY (or unsets it for null) for its lifetime, then puts back
// what was there; a child process started meanwhile has it.
class DisplayVariable {
public:
  explicit DisplayVariable(const char* value) {
    if (const char* old = std::getenv("DISPLAY"))
      previous = old;
    if (value)
      setenv("DISPLAY", value, 1);
    else
      unsetenv("DISPLAY");
  }
  ~DisplayVariable() {
    if (previous)
      setenv("DISPLAY", previous->c_str(), 1);
    else
      unsetenv("DISPLAY");
  }
  DisplayVariable(const DisplayVariable&) = delete;
  DisplayVariable& operator=(const DisplayVariable&) = delete;

private:
  std::optional<std::string> previous;
};

}  // namespace test
