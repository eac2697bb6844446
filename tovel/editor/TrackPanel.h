#pragma once

#include <tovel/UI/Widget.h>

#include <cstddef>

namespace tovel::UI {
class Scroller;
}

namespace tovel::editor {

class Timeline;

// Holds the timeline's tracks, 2 em high each (1 em while folded),
// stacked from the top; a vertical scroller appears when they do not fit. Draws the current time
// as a shaded bar over them. Used by the timeline only.
class TrackPanel : public UI::Widget {
public:
  explicit TrackPanel(Timeline& timeline);

  void draw() const override;
  void layOut();
  // While held, tracks come and go without being laid out; the release
  // lays them out once. A level of N tracks is then made, or taken down,
  // in time linear in N instead of laying out all tracks at each one.
  void holdLayOut(bool held);
  // How many times the tracks were laid out since the panel was made.
  std::size_t getLayOutCount() const { return layOutCount; }
  UI::Scroller& getScroller() const { return *scroller; }
  // Scrolls the least that puts the whole of `track`, one of the panel's
  // tracks, in view; a track in view already stays where it is.
  void showTrack(const UI::Widget& track);
  // Scrolls the stack up by `pixels` (down for a negative value), within
  // the scroller's range; nothing while every track fits.
  void scrollBy(float pixels);
  // The height a track is laid out at.
  float getTrackHeight(const UI::Widget& track) const;

protected:
  void addedChild(UI::Widget& child) override;
  void removedChild(UI::Widget& child) override;

private:
  void drawChildrenInView() const;
  void onAreaChanged(UI::Widget& widget);
  void onScrolled(UI::Scroller& scroller);

  Timeline& timeline;
  UI::Scroller* scroller = nullptr;
  bool layOutHeld = false;
  std::size_t layOutCount = 0;
};

}  // namespace tovel::editor
