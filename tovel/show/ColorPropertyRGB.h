#pragma once

#include <kesh/Color.h>
#include <tovel/show/Property.h>

namespace tovel::show {

template <>
struct Components<kesh::ColorRGB> {
  static constexpr unsigned COUNT = 3;
  static float get(const kesh::ColorRGB& v, unsigned c) { return c == 0 ? v.r : c == 1 ? v.g : v.b; }
  static void set(kesh::ColorRGB& v, unsigned c, float x) { (c == 0 ? v.r : c == 1 ? v.g : v.b) = x; }
};

// The handle of a ColorPropertyRGB's key.
class ColorKeyRGB : public StoredKey<kesh::ColorRGB> {
public:
  using StoredKey::StoredKey;
};

class ColorPropertyRGB : public PropertyTemplate<ColorKeyRGB, kesh::ColorRGB> {
public:
  // Without keys the colour is defaultValue.
  ColorPropertyRGB(const std::string& name, Effect& effect, const kesh::ColorRGB& defaultValue = kesh::ColorRGB())
      : PropertyTemplate(name, effect), defaultValue(defaultValue) {}

  kesh::ColorRGB getDefaultValue() const final { return defaultValue; }
  // Each product rounded to single precision before the sum.
  kesh::ColorRGB interpolate(const kesh::ColorRGB& x, const kesh::ColorRGB& y, float t) const final {
    float f = 1.f - t;
    return kesh::ColorRGB(float(f * x.r) + float(t * y.r), float(f * x.g) + float(t * y.g),
                          float(f * x.b) + float(t * y.b));
  }

  // "r g b" in default stream formatting: "1 0.5 0.25".
  std::string formatValue(const kesh::ColorRGB& value) const override { return value.toString(); }
  // Three whitespace-separated numbers; a component that cannot be read
  // keeps its previous value (black for a new key).
  void parseValue(const std::string& text, kesh::ColorRGB& value) override { value.parse(text); }

private:
  kesh::ColorRGB defaultValue;
};

}  // namespace tovel::show
