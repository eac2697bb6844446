#pragma once

#include <tovel/UI/Widget.h>
#include <tovel/editor/Timeline.h>

#include <string>
#include <vector>

namespace tovel::editor {

// Marks the seconds (with a tempo: bars and beats), the loop region, the
// markers and the current show time. A click or a drag picks a show time;
// a Ctrl+drag sets the loop region; a click on a marker selects it and a
// drag moves it.
class TimelineRuler : public UI::Widget {
public:
  explicit TimelineRuler(Timeline& timeline);

  void draw() const override;
  // A show time, not a level time.
  double getTime() const { return time; }
  void setTime(double newTime) { time = newTime; }

  // A text the ruler writes: seconds as "M:SS" (see formatWholeTime)
  // centred on their tick, or, with a tempo, bar numbers starting just
  // right of their line. `x` is the tick's or line's window x.
  struct Label {
    float x;
    std::string text;
  };
  // The labels of the ruler's present view, left to right; seconds only
  // where their text fits whole.
  std::vector<Label> getLabels() const;

  kesh::Signal1<void, TimelineRuler&>& getTimeChangedSignal() { return timeChangedSignal; }
  kesh::Signal1<void, TimelineRuler&> timeChangedSignal;

private:
  // Seconds between ticks and between labels (a multiple of the ticks'):
  // ticks at least half an em apart, labels at least four.
  void getSecondSteps(long long& tick, long long& label) const;
  // The snapped show time at window x, not before 0.
  double getTimeAt(float x) const;
  void pick(const kesh::Vector2& position);
  void drawSeconds(const kesh::Rectangle& area) const;
  void drawBeats(const kesh::Rectangle& area) const;
  void drawLoopAndMarkers(const kesh::Rectangle& area) const;
  void onClicked(UI::Widget& widget, const kesh::Vector2& position, unsigned button, bool pressed);
  void onDragMoved(UI::Widget& widget, const kesh::Vector2& position);
  void onDragEnded(UI::Widget& widget, const kesh::Vector2& position);
  // Closes the loop or marker drag's step.
  void endDrag();

  Timeline& timeline;
  double time = 0.0;
  enum DragMode { SEEK, LOOP, MARKER };
  DragMode dragMode = SEEK;
  double loopFrom = 0.0;
  std::string draggedMarker;
};

}  // namespace tovel::editor
