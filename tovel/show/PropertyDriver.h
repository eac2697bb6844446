#pragma once

#include <tovel/sound/AnalysisValues.h>

#include <limits>
#include <string>

namespace tovel::show {

// Which of the music's analysis values (sound::AnalysisValues) a property
// follows. NONE: it follows none, and plays its keys alone.
enum class DriverInput { NONE, LOW, MID, HIGH, LEVEL, BEAT_ENVELOPE };
constexpr unsigned DRIVER_INPUT_COUNT = 6;

// The name in show files ("none", "low", "mid", "high", "level",
// "beatEnvelope") and the words the editor shows ("none", "low", "mid",
// "high", "level", "beat envelope").
const char* getDriverInputName(DriverInput input);
const char* getDriverInputLabel(DriverInput input);
// False, and `input` unchanged, for a name that is none of the file's.
bool findDriverInput(const std::string& name, DriverInput& input);
// The value of `input` among `values`; 0 for NONE, and for a value that is
// not a finite number.
float readDriverInput(DriverInput input, const sound::AnalysisValues& values);

// How a property follows the music, as well as its keys. At time t each
// number component of its value is
//
//   clamp(keys(t) + offset + gain × input, minimum, maximum)
//
// with input the analysis value of the latest time pass of the show the
// property's effect is in (0 for an effect in no show), and then held to
// whatever range the property itself keeps (a float's minimum and
// maximum). Every component of a point or a colour moves by the same
// amount. Without bounds (the default, infinite ones) only the property's
// own range holds. All numbers are finite except the bounds, which may be
// infinite; minimum <= maximum.
struct PropertyDriver {
  DriverInput input = DriverInput::NONE;
  float gain = 1.f;
  float offset = 0.f;
  float minimum = -std::numeric_limits<float>::infinity();
  float maximum = std::numeric_limits<float>::infinity();

  bool isSet() const { return input != DriverInput::NONE; }
  bool hasMinimum() const { return minimum != -std::numeric_limits<float>::infinity(); }
  bool hasMaximum() const { return maximum != std::numeric_limits<float>::infinity(); }
  // Finite gain and offset, bounds that are not NaN, minimum <= maximum.
  bool isValid() const;
  // A component's keyed value as the driver moves it for `input`.
  float apply(float keyed, float inputValue) const {
    const float moved = keyed + offset + gain * inputValue;
    return moved < minimum ? minimum : moved > maximum ? maximum : moved;
  }
  bool operator==(const PropertyDriver&) const = default;
};

}  // namespace tovel::show
