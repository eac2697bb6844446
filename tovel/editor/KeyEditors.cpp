#include <tovel/editor/KeyEditors.h>

#include <tovel/UI/Entry.h>
#include <tovel/UI/Slider.h>
#include <tovel/show/ColorPropertyRGB.h>
#include <tovel/show/EditCommands.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/History.h>
#include <tovel/show/StringProperty.h>
#include <tovel/show/VectorProperty.h>

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace tovel::editor {

namespace {

UI::Widget* editFloat(show::PropertyKey& key, show::History& history) {
  auto& floatKey = static_cast<show::FloatKey&>(key);
  auto& range = static_cast<show::FloatProperty&>(key.getProperty());
  auto* slider = new UI::Slider();
  slider->setValueRange(range.getMinimum(), range.getMaximum());
  // Bound to the key: the slots die with it, while the slider may live on.
  slider->getValueChangedSignal().connectFunction(
      [&floatKey, &history](UI::Slider& s) {
        history.perform(std::make_unique<show::edit::SetFloatKeyValue>(floatKey, s.getValue()));
      },
      &floatKey);
  // A press and the drag after it are one step. Slots run newest first,
  // so the step opens before the slider's own slot moves the handle to the
  // press (FloatKeyEditorTest.pressAndDragAreOneStep). It closes at the
  // release, or at the end of a drag released elsewhere.
  slider->getButtonClickedSignal().connectFunction(
      [&history](UI::Widget&, const kesh::Vector2&, unsigned button, bool pressed) {
        if (button != 0)
          return;
        if (pressed)
          history.beginGroup();
        else
          history.endGroup();
      },
      &floatKey);
  slider->getDragEndedSignal().connectFunction([&history](UI::Widget&, const kesh::Vector2&) { history.endGroup(); },
                                               &floatKey);
  return slider;
}

// The key's value as text: Enter makes what was typed the value, one step.
UI::Widget* editText(show::PropertyKey& key, show::History& history) {
  auto* entry = new UI::Entry(getKeyEntryText(key));
  entry->getKeyPressedSignal().connectFunction(
      [&key, &history](UI::Widget& widget, GL::Key pressedKey, bool pressed) {
        auto& typed = static_cast<UI::Entry&>(widget);
        const std::string value = parseKeyEntryText(key, typed.getText());
        if (!pressed || pressedKey != GL::Key::ENTER || value == key.getValueText())
          return;
        history.perform(std::make_unique<show::edit::SetKeyValueText>(key, value));
        typed.setText(getKeyEntryText(key));
      },
      &key);
  return entry;
}

// One line per property kind that has an editor.
const std::unordered_map<std::type_index, std::function<UI::Widget*(show::PropertyKey&, show::History&)>>& editors() {
  static const std::unordered_map<std::type_index, std::function<UI::Widget*(show::PropertyKey&, show::History&)>> table{
      {typeid(show::FloatProperty), editFloat},
      {typeid(show::StringProperty), editText},
      {typeid(show::Vector2Property), editText},
      {typeid(show::Vector3Property), editText},
      {typeid(show::ColorPropertyRGB), editText},
  };
  return table;
}

}  // namespace

std::string getKeyEntryText(const show::PropertyKey& key) {
  std::string text = key.getValueText();
  if (!dynamic_cast<const show::StringProperty*>(&key.getProperty()))
    return text;
  std::string shown;
  for (char c : text) {
    if (c == '\n')
      shown += "\\n";
    else if (c == '\\')
      shown += "\\\\";
    else
      shown += c;
  }
  return shown;
}

std::string parseKeyEntryText(const show::PropertyKey& key, const std::string& text) {
  if (!dynamic_cast<const show::StringProperty*>(&key.getProperty()))
    return text;
  std::string value;
  for (std::size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
      value += text[i + 1] == 'n' ? '\n' : '\\';
      i++;
    } else {
      value += text[i];
    }
  }
  return value;
}

UI::Widget* createKeyEditor(show::PropertyKey& key, show::History& history) {
  // The property's dynamic type picks its editor; taken apart from typeid
  // so that the call inside is plainly evaluated once.
  const show::Property& property = key.getProperty();
  auto it = editors().find(typeid(property));
  return it == editors().end() ? nullptr : it->second(key, history);
}

}  // namespace tovel::editor
