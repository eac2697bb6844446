#pragma once

#include <tovel/show/Tempo.h>

#include <string>

namespace tovel::editor {

// What drags and ruler clicks snap to while the show has a tempo: its bars,
// its beats or a fraction of a beat, or nothing.
enum class GridStep { BAR, BEAT, HALF, QUARTER, EIGHTH, OFF };
constexpr unsigned GRID_STEP_COUNT = 6;

// The control bar's texts, in the order of the steps: "Bar", "Beat",
// "1/2", "1/4", "1/8", "Off".
const char* getGridStepName(GridStep step);

// The step in seconds; 0 for OFF or a show without a tempo.
double getGridStepLength(const show::Tempo& tempo, GridStep step);

// The grid point nearest to `time` (show seconds): grid points lie a whole
// number of steps from the tempo's downbeat. `time` itself without a tempo
// or with OFF.
double snapToGrid(const show::Tempo& tempo, GridStep step, double time);

// "bar.beat" of the beat `time` lies in, both counted from 1 at the
// downbeat ("3.2"); bars before the downbeat count 0, -1... Empty without
// a tempo.
std::string formatBarBeat(const show::Tempo& tempo, double time);

}  // namespace tovel::editor
