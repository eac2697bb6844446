#pragma once

#include <tovel/show/Property.h>

#include <functional>
#include <string>

namespace tovel::show {

// The handle of a key holding a text: a name (a program, a model, a font)
// or words to show. The text is kept exactly as given, line feeds
// included.
class StringKey : public StoredKey<std::string> {
public:
  using StoredKey::StoredKey;
};

// A text that changes at each key: no blending, a key's text holds until
// the next key. Without keys, the default given at construction.
class StringProperty : public PropertyTemplate<StringKey, std::string> {
public:
  StringProperty(const std::string& name, Effect& effect, const std::string& defaultValue = std::string())
      : PropertyTemplate(name, effect), defaultValue(defaultValue) {}

  std::string getDefaultValue() const final { return defaultValue; }
  bool isInterpolated() const override { return false; }
  std::string interpolate(const std::string& a, const std::string&, float) const final { return a; }

  // The text at `time` without copying it: the default's or a key's, valid
  // until the keys change.
  const std::string& getText(double time) const {
    if (records.empty())
      return defaultValue;
    std::size_t i = findLaterKey(time);
    return records[i == 0 ? 0 : i - 1].value;
  }

  std::string formatValue(const std::string& value) const override { return value; }
  // Keeps the text and tells the owner (setValueSetHook).
  void parseValue(const std::string& text, std::string& value) override {
    value = text;
    if (valueSetHook)
      valueSetHook(value);
  }

  // Called with the text whenever a key of this property gets one (a new
  // key, a file, an edit or its undo): the owner effect learns of a name
  // it has to prepare for.
  void setValueSetHook(std::function<void(const std::string&)> hook) { valueSetHook = std::move(hook); }

private:
  std::string defaultValue;
  std::function<void(const std::string&)> valueSetHook;
};

}  // namespace tovel::show
