/*
 * Writes and reads the number lists behind VectorProperty's text, on plain float arrays so that
 * one pair of functions serves both vector sizes.
 */
#include <tovel/show/VectorProperty.h>

#include <kesh/Format.h>

#include <cctype>
#include <cmath>
#include <cstdio>

namespace tovel::show {

std::string formatFloats(const float* values, unsigned count) {
  std::string text;
  char buffer[32];
  for (unsigned i = 0; i < count; i++) {
    std::snprintf(buffer, sizeof buffer, i ? " %g" : "%g", double(values[i]));
    text += buffer;
  }
  return text;
}

void parseFloats(const std::string& text, float* values, unsigned count) {
  const char* p = text.c_str();
  const char* const limit = p + text.size();
  for (unsigned i = 0; i < count; i++) {
    while (std::isspace(static_cast<unsigned char>(*p)))
      p++;
    const char* end = nullptr;
    float value = float(kesh::parseDouble(p, limit, &end));
    // Tested after narrowing to float, so 1e39, a valid double, is refused as infinite. With 7 8 9
    // as previous values, "1 x 3" gives 1 8 3.
    if (end != p && std::isfinite(value)) {
      values[i] = value;
      p = end;
    }
    // Whatever is left of this word cannot start the next number.
    while (*p && !std::isspace(static_cast<unsigned char>(*p)))
      p++;
  }
}

}  // namespace tovel::show
