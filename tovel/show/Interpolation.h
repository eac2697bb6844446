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
  RAMP,         // quadratic: as EASE_IN, gentler
  EASE_OUT,     // cubic: fast away from the key, slow into the next
  EASE_IN_OUT,  // cubic on each half
  // A cubic Bezier per component, from the key's out tangent to the next
  // key's in tangent (see TangentMode); LINEAR for a kind without number
  // components (Property::getComponentCount).
  BEZIER,
};

constexpr unsigned INTERPOLATION_COUNT = 8;

// The name a show file uses: "step", "linear", "smooth", "ease-in",
// "ramp", "ease-out", "ease-in-out", "bezier".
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
    case Interpolation::RAMP:
      return t * t;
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
    // The curve is the property's to draw from the tangents; as a share of
    // the way it is the straight line.
    case Interpolation::BEZIER:
      return t;
  }
  return t;
}

// How a key's tangents are found. Tangents are slopes, in value units per
// second, one pair (in, out) per component; a Bezier segment puts its
// control points a third of the way along the time from each key, so the
// curve's time runs evenly and its value is a plain cubic in time.
enum class TangentMode : std::uint8_t {
  // The default: from the neighbours, clamped so that a curve through
  // monotone keys never leaves the range of its two keys, flat at a key
  // that is a peak, a valley or the first or last key.
  AUTO,
  // In and out are one slope: moving one handle moves the other.
  ALIGNED,
  // In and out each their own.
  FREE,
  // In points at the previous key, out at the next (flat at the ends).
  VECTOR,
  // Both flat.
  FLAT,
};

constexpr unsigned TANGENT_MODE_COUNT = 5;

// "auto", "aligned", "free", "vector", "flat".
const char* getTangentModeName(TangentMode mode);
// The mode of that exact name; false (and `mode` untouched) otherwise.
bool findTangentMode(const std::string& name, TangentMode& mode);
// Whether a key of the mode keeps slopes of its own (ALIGNED, FREE); the
// others are found from the keys around it whenever they are needed.
inline bool storesSlopes(TangentMode mode) {
  return mode == TangentMode::ALIGNED || mode == TangentMode::FREE;
}

}  // namespace tovel::show
