#pragma once

// Drawing helpers the timeline's widgets share (Timeline.cpp,
// TimelineTracks.cpp, TrackPanel.cpp); not for other code.
namespace tovel::editor::drawing {

// The interface's em, in pixels: tracks are two high.
float em();
// Lines one pixel wide whatever the canvas.
void setThinLines();

}  // namespace tovel::editor::drawing
