/*
 * Two- and three-component float vectors handled as plain values. The arithmetic operators return
 * new vectors, the compound assignments are built on them, and lengths come from the dot product.
 * The compound assignments and the functions that need a square root are not constexpr; the other
 * operations are.
 */
#pragma once

#include <cmath>

namespace kesh {

struct Vector2 {
  float x = 0.f, y = 0.f;

  constexpr Vector2() = default;
  constexpr Vector2(float x, float y) : x(x), y(y) {}

  constexpr Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
  constexpr Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
  constexpr Vector2 operator-() const { return {-x, -y}; }
  constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
  Vector2& operator+=(const Vector2& o) { return *this = *this + o; }
  Vector2& operator-=(const Vector2& o) { return *this = *this - o; }
  Vector2& operator*=(float s) { return *this = *this * s; }
  // Exact comparison by component: 0 equals -0, and a NaN component makes a vector unequal even to
  // itself.
  constexpr bool operator==(const Vector2&) const = default;

  constexpr float dot(const Vector2& o) const { return x * o.x + y * o.y; }
  float length() const { return std::sqrt(dot(*this)); }
  Vector2 normalized() const { return *this / length(); }
};

struct Vector3 {
  float x = 0.f, y = 0.f, z = 0.f;

  // Only declared here because Vector3 is still incomplete inside its own body.
  static const Vector3 ZERO;

  constexpr Vector3() = default;
  constexpr Vector3(float x, float y, float z) : x(x), y(y), z(z) {}

  constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector3 operator-() const { return {-x, -y, -z}; }
  constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
  Vector3& operator+=(const Vector3& o) { return *this = *this + o; }
  Vector3& operator-=(const Vector3& o) { return *this = *this - o; }
  Vector3& operator*=(float s) { return *this = *this * s; }
  constexpr bool operator==(const Vector3&) const = default;

  constexpr float dot(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
  constexpr Vector3 cross(const Vector3& o) const {
    // (1, 0, 0) cross (0, 1, 0) gives (0, 0, 1); swapping the operands flips the sign.
    return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
  }
  // Avoids the square root when distances are only compared: (3, 4, 0) gives 25, where length()
  // gives 5.
  constexpr float squaredLength() const { return dot(*this); }
  float length() const { return std::sqrt(squaredLength()); }
  // A zero vector stays zero.
  Vector3 normalized() const {
    float l = length();
    // Squares of very small components can underflow to 0, and such a vector also comes back
    // unchanged.
    return l > 0.f ? *this / l : *this;
  }
};

// Being inline, the definition can sit in a header included by many source files without clashing
// at link time.
inline constexpr Vector3 Vector3::ZERO{0.f, 0.f, 0.f};

}  // namespace kesh
