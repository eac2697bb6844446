#include <kesh/Format.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

namespace kesh {

double parseDouble(const char* text, const char** end) {
  return parseDouble(text, text + std::strlen(text), end);
}

double parseDouble(const char* text, const char* limit, const char** end) {
  // from_chars reads plain decimal text several times faster than strtod
  // and gives the same, correctly rounded, value. Anything it does not
  // read the same way (white space, '+', "0x", "inf", overflow) goes to
  // strtod.
  char first = text[0];
  if ((first >= '0' && first <= '9') || first == '-' || first == '.') {
    double value = 0.0;
    auto [stop, error] = std::from_chars(text, limit, value);
    if (error == std::errc() && *stop != 'x' && *stop != 'X' && !(stop == text + 1 && first == '-')) {
      *end = stop;
      return value;
    }
  }
  char* stop = nullptr;
  double value = std::strtod(text, &stop);
  *end = stop;
  return value;
}

}  // namespace kesh
