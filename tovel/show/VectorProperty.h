#pragma once

#include <tovel/show/Property.h>

#include <kesh/Vector.h>

#include <array>
#include <string>

namespace tovel::show {

// Text of N floats, "x y" or "x y z", each in "%g" (six significant
// digits): "1 0.5 -2". Reading takes N whitespace-separated numbers; one
// that cannot be read keeps its previous value (0 for a new key), as for
// colours.
std::string formatFloats(const float* values, unsigned count);
void parseFloats(const std::string& text, float* values, unsigned count);

// The components of a point, in order, and back.
inline std::array<float, 2> toArray(const kesh::Vector2& v) { return {v.x, v.y}; }
inline std::array<float, 3> toArray(const kesh::Vector3& v) { return {v.x, v.y, v.z}; }
inline void fromArray(const std::array<float, 2>& a, kesh::Vector2& v) { v = kesh::Vector2(a[0], a[1]); }
inline void fromArray(const std::array<float, 3>& a, kesh::Vector3& v) { v = kesh::Vector3(a[0], a[1], a[2]); }

template <>
struct Components<kesh::Vector2> {
  static constexpr unsigned COUNT = 2;
  static float get(const kesh::Vector2& v, unsigned c) { return c == 0 ? v.x : v.y; }
  static void set(kesh::Vector2& v, unsigned c, float x) { (c == 0 ? v.x : v.y) = x; }
};

template <>
struct Components<kesh::Vector3> {
  static constexpr unsigned COUNT = 3;
  static float get(const kesh::Vector3& v, unsigned c) { return c == 0 ? v.x : c == 1 ? v.y : v.z; }
  static void set(kesh::Vector3& v, unsigned c, float x) { (c == 0 ? v.x : c == 1 ? v.y : v.z) = x; }
};

// The handle of a key holding a point or a direction (kesh::Vector2 or
// kesh::Vector3).
template <typename V, unsigned N>
class VectorKey : public StoredKey<V> {
public:
  using StoredKey<V>::StoredKey;
};

// A point that moves between keys component by component, shaped by the
// keys' interpolation modes (a smooth camera move is a SMOOTH key). No
// keys: the default given at construction.
template <typename V, unsigned N>
class VectorProperty : public PropertyTemplate<VectorKey<V, N>, V> {
public:
  VectorProperty(const std::string& name, Effect& effect, const V& defaultValue = V())
      : PropertyTemplate<VectorKey<V, N>, V>(name, effect), defaultValue(defaultValue) {}

  V getDefaultValue() const final { return defaultValue; }
  V interpolate(const V& a, const V& b, float t) const final {
    const std::array<float, N> x = toArray(a), y = toArray(b);
    std::array<float, N> r;
    for (unsigned i = 0; i < N; i++)
      r[i] = (1.f - t) * x[i] + t * y[i];
    V result;
    fromArray(r, result);
    return result;
  }

  std::string formatValue(const V& value) const override { return formatFloats(toArray(value).data(), N); }
  void parseValue(const std::string& text, V& value) override {
    std::array<float, N> parts = toArray(value);
    parseFloats(text, parts.data(), N);
    fromArray(parts, value);
  }

private:
  V defaultValue;
};

using Vector2Key = VectorKey<kesh::Vector2, 2>;
using Vector3Key = VectorKey<kesh::Vector3, 3>;
using Vector2Property = VectorProperty<kesh::Vector2, 2>;
using Vector3Property = VectorProperty<kesh::Vector3, 3>;

}  // namespace tovel::show
