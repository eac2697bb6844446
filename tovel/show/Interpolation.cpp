/*
 * Translates interpolation and tangent modes to their names and back, through tables indexed by
 * the mode's number, and steps through the interpolation modes in a cycle.
 */
#include <tovel/show/Interpolation.h>

namespace tovel::show {

namespace {

// In the enum's order, which the asserts below cannot check: they catch a missing name, not two
// swapped ones.
const char* const kNames[] = {"step", "linear", "smooth", "ease-in", "ramp", "ease-out", "ease-in-out", "bezier"};
static_assert(sizeof(kNames) / sizeof(kNames[0]) == INTERPOLATION_COUNT, "one name per mode");
static_assert(unsigned(Interpolation::BEZIER) + 1 == INTERPOLATION_COUNT, "modes run from 0");

const char* const kTangentNames[] = {"auto", "aligned", "free", "vector", "flat"};
static_assert(sizeof(kTangentNames) / sizeof(kTangentNames[0]) == TANGENT_MODE_COUNT, "one name per mode");

}  // namespace

const char* getTangentModeName(TangentMode mode) {
  unsigned i = unsigned(mode);
  // A number outside the enum reads as the first name, "auto".
  return i < TANGENT_MODE_COUNT ? kTangentNames[i] : kTangentNames[0];
}

bool findTangentMode(const std::string& name, TangentMode& mode) {
  for (unsigned i = 0; i < TANGENT_MODE_COUNT; i++)
    if (name == kTangentNames[i]) {
      mode = TangentMode(i);
      return true;
    }
  return false;
}

const char* getInterpolationName(Interpolation mode) {
  unsigned i = unsigned(mode);
  return i < INTERPOLATION_COUNT ? kNames[i] : kNames[unsigned(Interpolation::LINEAR)];
}

bool findInterpolation(const std::string& name, Interpolation& mode) {
  for (unsigned i = 0; i < INTERPOLATION_COUNT; i++)
    if (name == kNames[i]) {
      mode = Interpolation(i);
      return true;
    }
  return false;
}

Interpolation nextInterpolation(Interpolation mode) {
  // The remainder wraps the last mode to the first: BEZIER is 7, and (7 + 1) % 8 is 0, STEP.
  return Interpolation((unsigned(mode) + 1) % INTERPOLATION_COUNT);
}

}  // namespace tovel::show
