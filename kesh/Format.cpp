#include <kesh/Format.h>

#include <cstdio>
#include <vector>

namespace kesh {

std::string formatArguments(const char* format, va_list arguments) {
  // A 64 KiB buffer per call would cost a page fault or two each time;
  // try a small one first and only go large for long texts.
  char small[512];
  va_list copy;
  va_copy(copy, arguments);
  int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0)
    return std::string();
  if (std::size_t(length) < sizeof small)
    return std::string(small, std::size_t(length));
  std::vector<char> large(MAX_FORMATTED_LENGTH + 1);
  std::vsnprintf(large.data(), large.size(), format, arguments);
  return std::string(large.data());
}

std::string format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string result = formatArguments(format, arguments);
  va_end(arguments);
  return result;
}

std::string toString(float value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%f", double(value));
  return buffer;
}

std::string toString(int value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%i", value);
  return buffer;
}

}  // namespace kesh
