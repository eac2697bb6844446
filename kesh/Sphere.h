#pragma once

#include <kesh/Vector.h>

namespace kesh {

struct Sphere {
  Vector3 center;
  float radius = 0.f;

  // Grows just enough to touch the point while still holding the old sphere.
  void envelop(const Vector3& point);
};

}  // namespace kesh
