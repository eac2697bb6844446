#pragma once

namespace kesh {

struct Matrix4;

// Unit rotation, scalar part first.
struct Quaternion {
  float w = 1.f, x = 0.f, y = 0.f, z = 0.f;

  constexpr Quaternion() = default;
  constexpr Quaternion(float w, float x, float y, float z) : w(w), x(x), y(y), z(z) {}
  constexpr bool operator==(const Quaternion&) const = default;

  // Writes the rotation into the upper-left 3x3 of the matrix; the other
  // elements are left as they are.
  void writeRotation(Matrix4& matrix) const;
};

}  // namespace kesh
