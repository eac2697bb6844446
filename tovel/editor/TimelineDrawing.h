#pragma once

#include <vector>

// Drawing helpers the timeline's widgets share (Timeline.cpp,
// TimelineRuler.cpp, EffectTrack.cpp, PropertyTrack.cpp, TrackPanel.cpp);
// not for other code.
namespace tovel::editor {
class Timeline;
}

namespace tovel::editor::drawing {

// The interface's em, in pixels: tracks are two high.
float em();
// Lines one pixel wide whatever the canvas.
void setThinLines();

// A bar or beat line of the show's tempo at window x.
struct BeatLine {
  float x;
  bool isBar;
  // Only on bars: their number (1 on the downbeat), and whether there is
  // room to write it.
  long long bar;
  bool labelled;
};
// The lines between window x `left` and `right` on `timeline`'s axis, by
// time; none without a tempo. Beats only while a beat is at least half an
// em wide; bars thin out to every 2nd, 4th... bar when they come closer,
// and labels to one per three em.
std::vector<BeatLine> getBeatLines(const Timeline& timeline, float left, float right);

}  // namespace tovel::editor::drawing
