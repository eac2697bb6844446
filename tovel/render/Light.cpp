/*
 * Reports attenuation only for non-directional lights with a radius below infinity.
 */
#include <tovel/render/Light.h>

namespace tovel::render {

bool Light::isAttenuated() const {
  return type != DIRECTIONAL && radius < std::numeric_limits<float>::infinity();
}

}  // namespace tovel::render
