#pragma once

#include <kesh/Matrix4.h>
#include <kesh/Quaternion.h>
#include <kesh/Vector.h>

namespace kesh {

// Rigid transform: rotation, then translation.
struct Transform3 {
  Vector3 position;
  Quaternion rotation;

  Matrix4 toMatrix() const;
};

}  // namespace kesh
