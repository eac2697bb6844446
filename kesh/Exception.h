#pragma once

#include <exception>

namespace kesh {

// Thrown for broken invariants: our own misuse, never bad input from a file
// or a user. The message is always a literal with static lifetime.
class Exception : public std::exception {
public:
  explicit Exception(const char* message) noexcept : message(message) {}
  const char* what() const noexcept override { return message; }

private:
  const char* message;
};

}  // namespace kesh
