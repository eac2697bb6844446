#pragma once

#include <kesh/Color.h>
#include <tovel/show/Property.h>

namespace tovel::show {

class ColorKeyRGB : public PropertyKey {
public:
  explicit ColorKeyRGB(Property& property, double time = 0.0) : PropertyKey(property, time) {}

  // "r g b" in default stream formatting: "1 0.5 0.25".
  std::string getValueText() const override { return value.toString(); }
  // Three whitespace-separated numbers; a component that cannot be read
  // keeps its previous value (black for a new key).
  void setValueText(const std::string& text) override { value.parse(text); }

  const kesh::ColorRGB& getValue() const { return value; }
  void setValue(const kesh::ColorRGB& newValue) { value = newValue; }

private:
  kesh::ColorRGB value;
};

class ColorPropertyRGB : public PropertyTemplate<ColorKeyRGB, kesh::ColorRGB> {
public:
  // Without keys the colour is defaultValue.
  ColorPropertyRGB(const std::string& name, Effect& effect, const kesh::ColorRGB& defaultValue = kesh::ColorRGB())
      : PropertyTemplate(name, effect), defaultValue(defaultValue) {}

  kesh::ColorRGB getDefaultValue() const override { return defaultValue; }
  // Each product rounded to single precision before the sum.
  kesh::ColorRGB interpolate(const ColorKeyRGB& a, const ColorKeyRGB& b, float t) const override {
    float f = 1.f - t;
    const kesh::ColorRGB &x = a.getValue(), &y = b.getValue();
    return kesh::ColorRGB(float(f * x.r) + float(t * y.r), float(f * x.g) + float(t * y.g),
                          float(f * x.b) + float(t * y.b));
  }

private:
  kesh::ColorRGB defaultValue;
};

}  // namespace tovel::show
