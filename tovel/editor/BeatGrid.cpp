/*
 * Turns a tempo and a step into a length in seconds, by which times are snapped, and a time into
 * bar and beat text. A length of 0 stands for no grid.
 */
#include <tovel/editor/BeatGrid.h>

#include <cmath>

namespace tovel::editor {

namespace {

const char* const kStepNames[] = {"Bar", "Beat", "1/2", "1/4", "1/8", "Off"};
static_assert(sizeof(kStepNames) / sizeof(kStepNames[0]) == GRID_STEP_COUNT, "one name per step");

}  // namespace

const char* getGridStepName(GridStep step) {
  // The cast makes negative values huge, so one comparison guards both ends.
  return unsigned(step) < GRID_STEP_COUNT ? kStepNames[unsigned(step)] : "";
}

double getGridStepLength(const show::Tempo& tempo, GridStep step) {
  if (!tempo.isSet())
    return 0.0;
  switch (step) {
    case GridStep::BAR:
      return tempo.getBarLength();
    case GridStep::BEAT:
      return tempo.getBeatLength();
    case GridStep::HALF:
      return tempo.getBeatLength() / 2.0;
    case GridStep::QUARTER:
      return tempo.getBeatLength() / 4.0;
    case GridStep::EIGHTH:
      return tempo.getBeatLength() / 8.0;
    case GridStep::OFF:
      break;
  }
  return 0.0;
}

double snapToGrid(const show::Tempo& tempo, GridStep step, double time) {
  const double length = getGridStepLength(tempo, step);
  if (length <= 0.0)
    return time;
  // Steps are counted from the downbeat, not from 0: downbeat 0.5, length 0.5 and time 1.3 give
  // 1.6 steps, rounded to 2, hence 1.5.
  return tempo.downbeat + std::round((time - tempo.downbeat) / length) * length;
}

std::string formatBarBeat(const show::Tempo& tempo, double time) {
  if (!tempo.isSet())
    return std::string();
  // A hair of tolerance: a time snapped onto a beat reads as that beat,
  // not the one before, whatever the rounding of the seconds.
  const long long beat = (long long)std::floor(tempo.getBeat(time) + 1e-6);
  const long long perBar = tempo.beatsPerBar;
  // Integer division truncates towards zero, so negative beats are rounded down by hand: with 4
  // per bar, beat -1 gives bar -1 and the text "0.4".
  const long long bar = beat >= 0 ? beat / perBar : -((-beat + perBar - 1) / perBar);
  return std::to_string(bar + 1) + "." + std::to_string(beat - bar * perBar + 1);
}

}  // namespace tovel::editor
