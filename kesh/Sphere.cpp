/*
 * Enlarges a sphere to take in a point outside it, shifting the center toward that point.
 */
#include <kesh/Sphere.h>

namespace kesh {

void Sphere::envelop(const Vector3& point) {
  Vector3 d = center - point;
  float squared = d.squaredLength();
  if (squared <= radius * radius)
    return;
  float length = std::sqrt(squared);
  float newRadius = (length + radius) / 2.f;
  // Radius 1 at the origin and point (3, 0, 0): newRadius is 2, center becomes (1, 0, 0).
  center = point + d * (newRadius / length);
  radius = newRadius;
}

}  // namespace kesh
