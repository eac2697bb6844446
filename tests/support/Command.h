#pragma once

#include <string>

namespace test {

// Runs `command` through the shell and returns what it wrote to standard
// output; `status` gets its exit status (-1 when it could not be run).
std::string runCommand(const std::string& command, int* status = nullptr);

// Quotes `text` for the shell.
std::string shellQuote(const std::string& text);

}  // namespace test
