#include <kesh/Color.h>

#include <sstream>

namespace kesh {

std::string ColorRGB::toString() const {
  std::ostringstream stream;
  stream << r << ' ' << g << ' ' << b;
  return stream.str();
}

bool ColorRGB::parse(const std::string& text) {
  std::istringstream stream(text);
  float* components[] = {&r, &g, &b};
  bool all = true;
  for (float* component : components) {
    float value;
    if (stream >> value) {
      *component = value;
    } else {
      all = false;
      // Skip whatever could not be read so the next component gets its
      // own chance.
      stream.clear();
      std::string skipped;
      stream >> skipped;
    }
  }
  return all;
}

}  // namespace kesh
