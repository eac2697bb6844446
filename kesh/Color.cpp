#include <kesh/Color.h>

#include <kesh/Format.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kesh {

std::string ColorRGB::toString() const {
  // "%g" is the standard stream's default float format: six significant
  // digits, no trailing zeros.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g %g %g", double(r), double(g), double(b));
  return buffer;
}

bool ColorRGB::parse(const std::string& text) {
  const char* p = text.c_str();
  const char* const limit = p + text.size();
  float* components[] = {&r, &g, &b};
  bool all = true;
  for (float* component : components) {
    while (std::isspace(static_cast<unsigned char>(*p)))
      p++;
    const char* end = nullptr;
    float value = float(parseDouble(p, limit, &end));
    if (end != p && std::isfinite(value)) {
      *component = value;
      p = end;
    } else {
      all = false;
    }
    // Whatever is left of this word cannot start the next number.
    while (*p && !std::isspace(static_cast<unsigned char>(*p)))
      p++;
  }
  return all;
}

}  // namespace kesh
