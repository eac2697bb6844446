/*
 * Converts float values to text and back, limiting only what is parsed.
 */
#include <tovel/show/FloatProperty.h>

#include <kesh/Format.h>

#include <algorithm>

namespace tovel::show {

std::string FloatProperty::formatValue(const float& value) const {
  return kesh::toString(value);
}

void FloatProperty::parseValue(const std::string& text, float& value) {
  const char* end = nullptr;
  float parsed = float(kesh::parseDouble(text.c_str(), text.c_str() + text.size(), &end));
  // In this argument order NaN becomes minimum; with limits 0 and 1, 2.5 gives 1.
  value = std::max(minimum, std::min(parsed, maximum));
}

}  // namespace tovel::show
