/*
 * Turns interpolation modes into their file names and back, and steps through them in a cycle,
 * relying on the enum's values running from 0 without gaps.
 */
#include <tovel/show/Interpolation.h>

namespace tovel::show {

namespace {

// Indexed by the mode's value. The asserts below catch a missing name, but not two names swapped.
const char* const kNames[] = {"step", "linear", "smooth", "ease-in", "ease-out", "ease-in-out"};
static_assert(sizeof(kNames) / sizeof(kNames[0]) == INTERPOLATION_COUNT, "one name per mode");
static_assert(unsigned(Interpolation::EASE_IN_OUT) + 1 == INTERPOLATION_COUNT, "modes run from 0");

}  // namespace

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
  // EASE_IN_OUT is 5, and (5 + 1) % 6 is 0, STEP.
  return Interpolation((unsigned(mode) + 1) % INTERPOLATION_COUNT);
}

}  // namespace tovel::show
