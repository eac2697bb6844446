/*
 * Runs shell commands for tests, collecting their output through a pipe, and quotes text for use
 * in them.
 */
#include "Command.h"

#include <sys/wait.h>

#include <cstdio>

namespace test {

std::string runCommand(const std::string& command, int* status) {
  std::string out;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (status)
      *status = -1;
    return out;
  }
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    out.append(buffer, n);
  // pclose waits for the command to end; death by a signal has no exit code and also gives -1.
  int raw = pclose(pipe);
  if (status)
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting reopened.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

}  // namespace test
