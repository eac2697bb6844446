#pragma once

#include <tovel/show/Property.h>

#include <functional>
#include <string>

namespace tovel::show {

// A key holding a text: a name (a program, a model, a font) or words to
// show. The text is kept exactly as given, line feeds included.
class StringKey : public PropertyKey {
public:
  explicit StringKey(Property& property, double time = 0.0) : PropertyKey(property, time) {}

  std::string getValueText() const override { return value; }
  // Keeps the text and tells the property (StringProperty::setValueSetHook).
  void setValueText(const std::string& text) override;

  const std::string& getValue() const { return value; }

private:
  std::string value;
};

// A text that changes at each key: no blending, a key's text holds until
// the next key. Without keys, the default given at construction.
class StringProperty : public PropertyTemplate<StringKey, std::string> {
public:
  StringProperty(const std::string& name, Effect& effect, const std::string& defaultValue = std::string())
      : PropertyTemplate(name, effect), defaultValue(defaultValue) {}

  std::string getDefaultValue() const override { return defaultValue; }
  bool isInterpolated() const override { return false; }
  std::string interpolate(const StringKey& a, const StringKey&, float) const override { return a.getValue(); }

  // The text at `time` without copying it: the default's or a key's, valid
  // until the keys change.
  const std::string& getText(double time) const {
    const auto& all = getKeys();
    if (all.empty())
      return defaultValue;
    std::size_t i = findLaterKey(time);
    return static_cast<const StringKey*>(all[i == 0 ? 0 : i - 1])->getValue();
  }

  // Called with the text whenever a key of this property gets one (a new
  // key, a file, an edit or its undo): the owner effect learns of a name
  // it has to prepare for.
  void setValueSetHook(std::function<void(const std::string&)> hook) { valueSetHook = std::move(hook); }

private:
  friend class StringKey;
  std::string defaultValue;
  std::function<void(const std::string&)> valueSetHook;
};

inline void StringKey::setValueText(const std::string& text) {
  value = text;
  auto& owner = static_cast<StringProperty&>(getProperty());
  if (owner.valueSetHook)
    owner.valueSetHook(value);
}

}  // namespace tovel::show
