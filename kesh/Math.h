/*
 * Inline float helpers; the base-2 logarithm divides natural logarithms, so 8 gives about 3.
 */
#pragma once

#include <cmath>

namespace kesh {

inline float log2(float value) {
  return std::log(value) / std::log(2.f);
}

inline float maximum(float a, float b) {
  return a > b ? a : b;
}

}  // namespace kesh
