#pragma once

#include <cstdint>
#include <string>

namespace tovel::show {

// How a key's value moves towards the next key's. The order is the order
// the editor cycles through and lists them in.
enum class Interpolation : std::uint8_t {
  STEP,         // holds the key's value up to the next key
  LINEAR,       // the default
  SMOOTH,       // smoothstep: slow at both keys
  EASE_IN,      // cubic: slow away from the key, fast into the next
  EASE_OUT,     // cubic: fast away from the key, slow into the next
  EASE_IN_OUT,  // cubic on each half
};

constexpr unsigned INTERPOLATION_COUNT = 6;

// The name a show file uses: "step", "linear", "smooth", "ease-in",
// "ease-out", "ease-in-out".
const char* getInterpolationName(Interpolation mode);
// The mode of that exact name; false (and `mode` untouched) for any other
// text.
bool findInterpolation(const std::string& name, Interpolation& mode);
// The mode after `mode` in the order above, STEP after EASE_IN_OUT.
Interpolation nextInterpolation(Interpolation mode);

// The share of the way from a key's value to the next key's at `t`, the
// share of the time between them (0 to 1). 0 at t = 0 and 1 at t = 1 for
// every mode but STEP, which stays 0 until the next key takes over.
inline float shapeInterpolation(Interpolation mode, float t) {
  switch (mode) {
    case Interpolation::STEP:
      return 0.f;
    case Interpolation::LINEAR:
      return t;
    case Interpolation::SMOOTH:
      return t * t * (3.f - 2.f * t);
    case Interpolation::EASE_IN:
      return t * t * t;
    case Interpolation::EASE_OUT: {
      float u = 1.f - t;
      return 1.f - u * u * u;
    }
    case Interpolation::EASE_IN_OUT: {
      if (t < 0.5f)
        return 4.f * t * t * t;
      float u = 2.f - 2.f * t;
      return 1.f - u * u * u / 2.f;
    }
  }
  return t;
}

}  // namespace tovel::show
