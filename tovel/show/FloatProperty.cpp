#include <tovel/show/FloatProperty.h>

#include <kesh/Format.h>

#include <algorithm>
#include <cstdlib>

namespace tovel::show {

std::string FloatKey::getValueText() const {
  return kesh::toString(value);
}

void FloatKey::setValueText(const std::string& text) {
  auto& range = dynamic_cast<FloatProperty&>(getProperty());
  const char* end = nullptr;
  float parsed = float(kesh::parseDouble(text.c_str(), &end));
  value = std::max(range.getMinimum(), std::min(parsed, range.getMaximum()));
}

}  // namespace tovel::show
