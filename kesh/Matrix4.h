#pragma once

#include <kesh/Vector.h>

namespace kesh {

// Column-major, as OpenGL expects: element (row r, column c) is m[c * 4 + r].
struct Matrix4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  static Matrix4 identity() { return Matrix4(); }
  float& at(int row, int column) { return m[column * 4 + row]; }
  float at(int row, int column) const { return m[column * 4 + row]; }
  Matrix4 operator*(const Matrix4& o) const;
  Vector3 transformPoint(const Vector3& p) const;
  bool operator==(const Matrix4&) const = default;
};

}  // namespace kesh
