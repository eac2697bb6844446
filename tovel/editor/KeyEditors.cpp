#include <tovel/editor/KeyEditors.h>

#include <tovel/UI/Slider.h>
#include <tovel/show/FloatProperty.h>

#include <functional>
#include <typeindex>
#include <unordered_map>

namespace tovel::editor {

namespace {

UI::Widget* editFloat(show::PropertyKey& key) {
  auto& floatKey = static_cast<show::FloatKey&>(key);
  auto& range = static_cast<show::FloatProperty&>(key.getProperty());
  auto* slider = new UI::Slider();
  slider->setValueRange(range.getMinimum(), range.getMaximum());
  // Bound to the key: the slot dies with it, while the slider may live on.
  slider->getValueChangedSignal().connectFunction([&floatKey](UI::Slider& s) { floatKey.setValue(s.getValue()); },
                                                  &floatKey);
  return slider;
}

// One line per property kind that has an editor.
const std::unordered_map<std::type_index, std::function<UI::Widget*(show::PropertyKey&)>>& editors() {
  static const std::unordered_map<std::type_index, std::function<UI::Widget*(show::PropertyKey&)>> table{
      {typeid(show::FloatProperty), editFloat},
  };
  return table;
}

}  // namespace

UI::Widget* createKeyEditor(show::PropertyKey& key) {
  auto it = editors().find(typeid(key.getProperty()));
  return it == editors().end() ? nullptr : it->second(key);
}

}  // namespace tovel::editor
