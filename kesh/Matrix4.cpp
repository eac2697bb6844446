/*
 * Multiplies column-major matrices, applies them to points, and builds one from a rotation and a
 * position. toMatrix() starts from the identity and fills only the upper 3x3 part and the last
 * column, so the bottom row stays 0 0 0 1.
 */
#include <kesh/Matrix4.h>

#include <kesh/Quaternion.h>
#include <kesh/Transform3.h>

namespace kesh {

Matrix4 Matrix4::operator*(const Matrix4& o) const {
  Matrix4 result;
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++) {
      float sum = 0.f;
      for (int k = 0; k < 4; k++)
        sum += at(r, k) * o.at(k, c);
      result.at(r, c) = sum;
    }
  return result;
}

// Takes p with w = 1 and never divides by a resulting w, so it suits affine matrices, not
// projections.
Vector3 Matrix4::transformPoint(const Vector3& p) const {
  return {at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
          at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
          at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
}

// Expects a unit quaternion, as nothing here normalises it.
void Quaternion::writeRotation(Matrix4& matrix) const {
  float* m = matrix.m;
  m[0] = 1 - 2 * y * y - 2 * z * z;
  m[1] = 2 * x * y + 2 * w * z;
  m[2] = 2 * x * z - 2 * w * y;
  m[4] = 2 * x * y - 2 * w * z;
  m[5] = 1 - 2 * x * x - 2 * z * z;
  m[6] = 2 * y * z + 2 * w * x;
  m[8] = 2 * x * z + 2 * w * y;
  m[9] = 2 * y * z - 2 * w * x;
  m[10] = 1 - 2 * x * x - 2 * y * y;
}

Matrix4 Transform3::toMatrix() const {
  Matrix4 result;
  rotation.writeRotation(result);
  result.m[12] = position.x;
  result.m[13] = position.y;
  result.m[14] = position.z;
  return result;
}

}  // namespace kesh
