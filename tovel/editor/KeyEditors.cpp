/*
 * Builds the widget that edits one key and turns what the user does in it into commands for the
 * history. Shader inputs are sorted out first and get a list of names; the rest are looked up by
 * exact type in a table of builders. The slots hold plain references to the key and the history,
 * so both must be alive whenever a slot runs. Text passes through two conversions, the second
 * undoing the first, so that a value with line feeds fits an entry of one line.
 */
#include <tovel/editor/KeyEditors.h>

#include <tovel/UI/Entry.h>
#include <tovel/UI/Item.h>
#include <tovel/UI/List.h>
#include <tovel/UI/Slider.h>
#include <tovel/show/ColorPropertyRGB.h>
#include <tovel/show/EditCommands.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/History.h>
#include <tovel/show/LayerEffect.h>
#include <tovel/show/ShaderEffect.h>
#include <tovel/show/StringProperty.h>
#include <tovel/show/VectorProperty.h>

#include <kesh/Image.h>
#include <kesh/Path.h>

#include <dirent.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace tovel::editor {

// Compares addresses, not names: a property counts only if it is the very object the shader hands
// out at one of its input places. An effect that is no shader has no inputs.
bool isInput(const show::Property& property) {
  auto* shader = dynamic_cast<show::ShaderEffect*>(&property.getEffect());
  if (!shader)
    return false;
  for (unsigned i = 0; i < show::ShaderEffect::INPUT_COUNT; i++)
    if (&shader->getInputProperty(i) == &property)
      return true;
  return false;
}

namespace {

UI::Widget* editFloat(show::PropertyKey& key, show::History& history) {
  // Both casts are unchecked. They hold because the table leads here only for a property whose
  // exact type is FloatProperty.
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
        // Turned back into the key's own form first, so the comparison below is value against
        // value. A release, another key or an unchanged value then leaves the history without an
        // empty step.
        const std::string value = parseKeyEntryText(key, typed.getText());
        if (!pressed || pressedKey != GL::Key::ENTER || value == key.getValueText())
          return;
        history.perform(std::make_unique<show::edit::SetKeyValueText>(key, value));
        // Read back from the key, so the entry shows the value the key has now and not merely what
        // was typed.
        typed.setText(getKeyEntryText(key));
      },
      &key);
  return entry;
}

// Each effect comes before its children, depth first, which gives the list its order. Names are
// added as they are, so two layers of one name appear twice.
void collectLayers(show::Effect& effect, std::vector<std::string>& names) {
  if (dynamic_cast<show::LayerEffect*>(&effect))
    names.push_back(effect.getName());
  for (show::Effect* child : effect.getChildren())
    collectLayers(*child, names);
}

// The names to pick from; picking one sets the key, one step.
UI::Widget* editInput(show::PropertyKey& key, show::History& history) {
  auto* list = new UI::List();
  const std::vector<std::string> choices = getInputChoices(key);
  for (const std::string& choice : choices)
    list->addItem(new UI::Item(choice));
  // Items were added in the order of the choices, so a place in one is a place in the other. A
  // value not among them, such as an image since removed, selects nothing here.
  auto at = std::find(choices.begin(), choices.end(), key.getValueText());
  if (at != choices.end())
    list->setSelection(unsigned(at - choices.begin()));
  // Connected only after the first selection is made, so showing the present value can't reach
  // this slot.
  list->getSelectionChangedSignal().connectFunction(
      [&key, &history](UI::List& l) {
        UI::Item* item = l.getItem(l.getSelection());
        if (item && item->asString() != key.getValueText())
          history.perform(std::make_unique<show::edit::SetKeyValueText>(key, item->asString()));
      },
      &key);
  return list;
}

// One line per property kind that has an editor.
const std::unordered_map<std::type_index, std::function<UI::Widget*(show::PropertyKey&, show::History&)>>& editors() {
  // The match is on the exact type: a class derived from one of these is not found and needs a
  // line of its own.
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
    // The backslash is doubled so that a line feed and a typed backslash with an n stay apart: the
    // first shows as \n, the second as \\n.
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
    // Takes two characters at once, so \\n gives a backslash and then a plain n, not a line feed.
    // The length test comes before the look ahead: a lone backslash at the end is kept as it is.
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
      value += text[i + 1] == 'n' ? '\n' : '\\';
      i++;
    } else {
      value += text[i];
    }
  }
  return value;
}

std::vector<std::string> getInputChoices(const show::PropertyKey& key) {
  const show::Property& property = key.getProperty();
  // Asked before the input test, since a "Blend" property need not belong to a shader's inputs.
  if (property.getName() == "Blend" && dynamic_cast<const show::StringProperty*>(&property)) {
    std::vector<std::string> modes{"normal", "add", "multiply", "screen"};
    // A layer may be only read, never drawn.
    if (dynamic_cast<const show::LayerEffect*>(&property.getEffect()))
      modes.push_back("none");
    return modes;
  }
  if (!isInput(property))
    return {};
  std::vector<std::string> names{"canvas", "previous"};
  // Starts from the root, so layers anywhere in the tree are offered, not just those beneath this
  // effect.
  collectLayers(key.getProperty().getEffect().getRoot(), names);
  names.push_back("music");
  for (const kesh::Path& folder : kesh::Resource<kesh::Image>::getSearchPaths()) {
    std::vector<std::string> images;
    // A folder that can't be opened adds no names, and the search goes on with the next.
    if (DIR* dir = ::opendir(folder.asString().c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string file = entry->d_name;
        // The length test must come first, or the subtraction would wrap around for short names.
        // It also drops a file called just ".png"; "sky.png" passes and becomes "sky".
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".png") == 0 && file[0] != '.')
          images.push_back(file.substr(0, file.size() - 4));
      }
      ::closedir(dir);
    }
    std::sort(images.begin(), images.end());
    for (const std::string& image : images)
      if (std::find(names.begin(), names.end(), image) == names.end())
        names.push_back(image);
  }
  return names;
}

UI::Widget* createKeyEditor(show::PropertyKey& key, show::History& history) {
  // The property's dynamic type picks its editor; taken apart from typeid
  // so that the call inside is plainly evaluated once.
  const show::Property& property = key.getProperty();
  // Must come before the table, or an input whose type is listed there would get that type's
  // editor instead of the list.
  if (isInput(property))
    return editInput(key, history);
  auto it = editors().find(typeid(property));
  return it == editors().end() ? nullptr : it->second(key, history);
}

}  // namespace tovel::editor
