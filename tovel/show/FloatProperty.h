#pragma once

#include <tovel/show/Property.h>

#include <algorithm>

namespace tovel::show {

// The handle of a FloatProperty's key.
class FloatKey : public StoredKey<float> {
public:
  using StoredKey::StoredKey;
};

class FloatProperty : public PropertyTemplate<FloatKey, float> {
public:
  // Without keys the value is defaultValue.
  FloatProperty(const std::string& name, Effect& effect, float minimum, float maximum, float defaultValue = 0.f)
      : PropertyTemplate(name, effect), minimum(minimum), maximum(maximum), defaultValue(defaultValue) {}

  float getDefaultValue() const final { return defaultValue; }
  float interpolate(const float& a, const float& b, float t) const final { return (1.f - t) * a + t * b; }
  float getMinimum() const { return minimum; }
  float getMaximum() const { return maximum; }

  // "%f": six decimals.
  std::string formatValue(const float& value) const override;
  // Text without a number gives 0; the result is clamped to the range.
  void parseValue(const std::string& text, float& value) override;

protected:
  // Within the range, as a typed value is.
  void limitCurve(float& value) const override { value = std::max(minimum, std::min(value, maximum)); }

private:
  float minimum;
  float maximum;
  float defaultValue;
};

}  // namespace tovel::show
