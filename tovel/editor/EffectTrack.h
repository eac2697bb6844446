#pragma once

#include <tovel/UI/Widget.h>
#include <tovel/editor/Timeline.h>


namespace tovel::editor {

// The bar of one child effect: drag its middle to move it, its handles to
// change its start or end.
class EffectTrack : public UI::Widget {
public:
  EffectTrack(Timeline& timeline, Effect& effect);

  void draw() const override;
  Effect& getEffect() const { return effect; }

private:
  enum DragMode { NONE = 0, MOVE = 1, START = 2, END = 3 };
  void setTimes(double start, double duration);
  void onDragBegun(UI::Widget& widget, const kesh::Vector2& position);
  void onDragMoved(UI::Widget& widget, const kesh::Vector2& position);
  void onDragEnded(UI::Widget& widget, const kesh::Vector2& position);

  Timeline& timeline;
  Effect& effect;
  DragMode dragMode = NONE;
  float dragOffset = 0.f;
};

}  // namespace tovel::editor
