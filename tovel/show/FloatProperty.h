#pragma once

#include <tovel/show/Property.h>

namespace tovel::show {

class FloatProperty;

class FloatKey : public PropertyKey {
public:
  explicit FloatKey(Property& property, double time = 0.0) : PropertyKey(property, time) {}

  // "%f": six decimals.
  std::string getValueText() const override;
  // Text without a number gives 0; the result is clamped to the range of
  // the FloatProperty this key belongs to (std::bad_cast for any other).
  void setValueText(const std::string& text) override;

  float getValue() const { return value; }
  void setValue(float newValue) { value = newValue; }

private:
  float value = 0.f;
};

class FloatProperty : public PropertyTemplate<FloatKey, float> {
public:
  // Without keys the value is defaultValue.
  FloatProperty(const std::string& name, Effect& effect, float minimum, float maximum, float defaultValue = 0.f)
      : PropertyTemplate(name, effect), minimum(minimum), maximum(maximum), defaultValue(defaultValue) {}

  float getDefaultValue() const override { return defaultValue; }
  float interpolate(const FloatKey& a, const FloatKey& b, float t) const override {
    return (1.f - t) * a.getValue() + t * b.getValue();
  }
  float getMinimum() const { return minimum; }
  float getMaximum() const { return maximum; }

private:
  float minimum;
  float maximum;
  float defaultValue;
};

}  // namespace tovel::show
