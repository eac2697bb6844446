#include <tovel/demo/FloatProperty.h>

#include <tovel/UI/Slider.h>

#include <kesh/Format.h>

#include <algorithm>
#include <cstdlib>

namespace tovel::demo {

UI::Widget* FloatKey::createEditor() {
  auto& range = dynamic_cast<FloatProperty&>(getProperty());
  auto* slider = new UI::Slider();
  slider->setValueRange(range.getMinimum(), range.getMaximum());
  // Bound to this key: the slot dies with it, while the slider may live on.
  slider->getValueChangedSignal().connectFunction([this](UI::Slider& s) { value = s.getValue(); }, this);
  return slider;
}

std::string FloatKey::getValueText() const {
  return kesh::toString(value);
}

void FloatKey::setValueText(const std::string& text) {
  auto& range = dynamic_cast<FloatProperty&>(getProperty());
  const char* end = nullptr;
  float parsed = float(kesh::parseDouble(text.c_str(), &end));
  value = std::max(range.getMinimum(), std::min(parsed, range.getMaximum()));
}

}  // namespace tovel::demo
