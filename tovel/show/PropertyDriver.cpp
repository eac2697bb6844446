/*
 * Maps each driver input to its file name, its label and its field of the analysis values through
 * one table and one switch, and checks a driver's numbers before they are used.
 */
#include <tovel/show/PropertyDriver.h>

#include <cmath>

namespace tovel::show {

namespace {

struct InputNames {
  const char* file;
  const char* label;
};
// In the order of DriverInput.
const InputNames kInputNames[] = {
    {"none", "none"}, {"low", "low"}, {"mid", "mid"}, {"high", "high"}, {"level", "level"},
    {"beatEnvelope", "beat envelope"},
};
// Catches a missing or extra row, but not rows in the wrong order.
static_assert(sizeof(kInputNames) / sizeof(kInputNames[0]) == DRIVER_INPUT_COUNT, "one name per input");

}  // namespace

const char* getDriverInputName(DriverInput input) {
  // The unsigned cast turns a negative value into a huge one, so one comparison catches both ends;
  // such an input reads as row 0, "none".
  return kInputNames[unsigned(input) < DRIVER_INPUT_COUNT ? unsigned(input) : 0].file;
}

const char* getDriverInputLabel(DriverInput input) {
  return kInputNames[unsigned(input) < DRIVER_INPUT_COUNT ? unsigned(input) : 0].label;
}

bool findDriverInput(const std::string& name, DriverInput& input) {
  for (unsigned i = 0; i < DRIVER_INPUT_COUNT; i++)
    if (name == kInputNames[i].file) {
      input = DriverInput(i);
      return true;
    }
  return false;
}

float readDriverInput(DriverInput input, const sound::AnalysisValues& values) {
  float value = 0.f;
  switch (input) {
    case DriverInput::NONE:
      break;
    case DriverInput::LOW:
      value = values.low;
      break;
    case DriverInput::MID:
      value = values.mid;
      break;
    case DriverInput::HIGH:
      value = values.high;
      break;
    case DriverInput::LEVEL:
      value = values.level;
      break;
    case DriverInput::BEAT_ENVELOPE:
      value = values.beatEnvelope;
      break;
  }
  // A NaN would pass through PropertyDriver::apply, since both of its bound comparisons are false
  // for NaN.
  return std::isfinite(value) ? value : 0.f;
}

bool PropertyDriver::isValid() const {
  // An infinite gain times an input of 0 would give NaN, while infinite bounds merely never clamp.
  return std::isfinite(gain) && std::isfinite(offset) && !std::isnan(minimum) && !std::isnan(maximum) &&
         minimum <= maximum;
}

}  // namespace tovel::show
