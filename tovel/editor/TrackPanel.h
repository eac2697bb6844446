#pragma once

#include <tovel/UI/Widget.h>

namespace tovel::UI {
class Scroller;
}

namespace tovel::editor {

class Timeline;

// Holds the timeline's tracks, 2 em high each, stacked from the top; a
// vertical scroller appears when they do not fit. Draws the current time
// as a shaded bar over them. Used by the timeline only.
class TrackPanel : public UI::Widget {
public:
  explicit TrackPanel(Timeline& timeline);

  void draw() const override;
  void layOut();
  UI::Scroller& getScroller() const { return *scroller; }

protected:
  void addedChild(UI::Widget& child) override;
  void removedChild(UI::Widget& child) override;

private:
  void onAreaChanged(UI::Widget& widget);
  void onScrolled(UI::Scroller& scroller);

  Timeline& timeline;
  UI::Scroller* scroller = nullptr;
};

}  // namespace tovel::editor
