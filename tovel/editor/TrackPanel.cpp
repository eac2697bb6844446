/*
 * Stacks the track widgets downwards in child order, beside a scroller that shows only when they
 * overflow, and paints those in view under the beat lines, time bar and selection band. Adding or
 * removing a track, resizing the panel and moving the scroller all end in layOut(), which works
 * out every track's area afresh. The scroller's value is the shared state: showTrack() and
 * scrollBy() change it and then call layOut(), which turns it into positions. Drawing relies on
 * the areas the last layOut() left behind.
 */
#include <tovel/editor/TrackPanel.h>

#include <tovel/GL/Renderer.h>
#include <tovel/UI/Renderer.h>
#include <tovel/UI/Scroller.h>
#include <tovel/editor/Timeline.h>
#include <tovel/editor/TimelineRuler.h>
#include <tovel/editor/TimelineDrawing.h>

#include <algorithm>
#include <vector>

namespace tovel::editor {

using drawing::em;
using drawing::setThinLines;

TrackPanel::TrackPanel(Timeline& timeline) : timeline(timeline) {
  scroller = new UI::Scroller(UI::VERTICAL);
  scroller->setValueRange(0.f, 1.f);
  scroller->setPercentage(1.f);
  // The member is set before this call so that addedChild() can tell the scroller from a track.
  addChild(*scroller);
  getAreaChangedSignal().connect(this, &TrackPanel::onAreaChanged);
  scroller->getValueChangedSignal().connect(this, &TrackPanel::onScrolled);
}

void TrackPanel::addedChild(UI::Widget& child) {
  if (&child != scroller)
    layOut();
}

void TrackPanel::removedChild(UI::Widget& child) {
  if (&child != scroller)
    layOut();
}

void TrackPanel::onAreaChanged(UI::Widget&) {
  layOut();
}

void TrackPanel::onScrolled(UI::Scroller&) {
  layOut();
}

// A flag and not a count: with nested holds, the first release already lays out.
void TrackPanel::holdLayOut(bool held) {
  layOutHeld = held;
  if (!held)
    layOut();
}

void TrackPanel::layOut() {
  // A call that returns here is not counted in layOutCount.
  if (!scroller || layOutHeld)
    return;
  layOutCount++;
  float total = 0.f;
  for (UI::Widget* child : getChildren())
    if (child != scroller)
      total += getTrackHeight(*child);
  float w = getArea().size.x, h = getArea().size.y;
  // With 500 pixels of tracks in a panel 300 high, the excess is 200 and the scroller's percentage
  // 0.6. At value 50 the stack starts at y = 350, so a first track 40 high lands at y = 310,
  // wholly above the panel.
  float excess = std::max(total - h, 0.f);
  float width = w, top = h;
  if (excess == 0.f) {
    scroller->setValue(0.f);
    scroller->setVisible(false);
  } else {
    // The value can exceed the new excess after tracks went or the panel grew; without the limit a
    // gap would open below the last track.
    float s = std::min(scroller->getValue(), excess);
    top = h + s;
    float scrollerWidth = scroller->getArea().size.x;
    scroller->setArea(kesh::Rectangle(w - scrollerWidth - 2.f, 0.f, scrollerWidth, h));
    scroller->setValueRange(0.f, excess);
    scroller->setPercentage(h / (h + excess));
    scroller->setVisible(true);
    width = w - scrollerWidth - 2.f;
  }
  for (UI::Widget* child : getChildren()) {
    if (child == scroller)
      continue;
    const float height = getTrackHeight(*child);
    // y grows upwards and an area's position is its lower edge, so the height comes off first.
    top -= height;
    child->setArea(kesh::Rectangle(0.f, top, width, height));
  }
}

// Asked afresh each time, so a track folded or unfolded keeps its old area until the next
// layOut().
float TrackPanel::getTrackHeight(const UI::Widget& track) const {
  return timeline.isFolded(track) ? em() : 2 * em();
}

void TrackPanel::scrollBy(float pixels) {
  if (!scroller || !scroller->isVisible())
    return;
  scroller->setValue(scroller->getValue() + pixels);
  layOut();
}

void TrackPanel::showTrack(const UI::Widget& track) {
  if (!scroller || !scroller->isVisible())
    return;
  // Tracks stack from the top in the order of the children; the scroller's
  // value is how far the stack is scrolled up, in pixels.
  float top = 0.f;
  bool found = false;
  for (UI::Widget* child : getChildren()) {
    if (child == scroller)
      continue;
    if (child == &track) {
      found = true;
      break;
    }
    top += getTrackHeight(*child);
  }
  if (!found)
    return;
  // In view are the depths from value to value + h. With h = 300 and value 50, a track from 360 to
  // 400 ends below 350, so the value becomes 100.
  const float bottom = top + getTrackHeight(track);
  const float h = getArea().size.y, value = scroller->getValue();
  if (top < value)
    scroller->setValue(top);
  else if (bottom > value + h)
    scroller->setValue(bottom - h);
  else
    return;
  layOut();
}

void TrackPanel::drawChildrenInView() const {
  // The scroller first, as it was added first; then the tracks that
  // overlap the panel. Laid out from the top down in child order, their
  // y falls as their index grows, so the first in view is found by halving
  // and a frame costs the tracks shown, not all of a level's.
  const std::vector<UI::Widget*>& children = getChildren();
  if (scroller->isVisible())
    scroller->draw();
  const float height = getArea().size.y;
  std::size_t low = 0, high = children.size();
  // Ends with low at the first track whose lower edge is under the panel's top, or at
  // children.size() if there is none.
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    UI::Widget* child = children[middle];
    // The scroller counts as above every track.
    if (child == scroller || child->getArea().position.y >= height)
      low = middle + 1;
    else
      high = middle;
  }
  for (std::size_t i = low; i < children.size(); i++) {
    UI::Widget* child = children[i];
    if (child == scroller)
      continue;
    const kesh::Rectangle& a = child->getArea();
    // Later tracks lie lower still, so none of them can be in view.
    if (a.position.y + a.size.y <= 0.f)
      break;
    if (child->isVisible())
      child->draw();
  }
}

void TrackPanel::draw() const {
  UI::Renderer* ui = UI::Renderer::get();
  const kesh::Rectangle& area = getGlobalArea();
  // Returning here skips popClipArea(), which must only match a push that succeeded.
  if (!ui->pushClipArea(area))
    return;
  drawChildrenInView();
  // Over the tracks, faint enough to read them through: bars darker than
  // beats.
  GL::Renderer* gl = GL::Renderer::get();
  const std::vector<drawing::BeatLine> lines = drawing::getBeatLines(timeline, area.position.x, area.position.x + area.size.x);
  if (!lines.empty()) {
    setThinLines();
    const float bottom = area.position.y, top = area.position.y + area.size.y;
    // Beats go first, so that bars are painted after them.
    for (bool bars : {false, true}) {
      gl->setColor(bars ? kesh::ColorRGBA(0.f, 0.f, 0.f, 0.55f) : kesh::ColorRGBA(0.f, 0.f, 0.f, 0.2f));
      for (const drawing::BeatLine& line : lines)
        if (line.isBar == bars)
          gl->drawLine(kesh::Vector2(line.x, bottom), kesh::Vector2(line.x, top));
    }
  }
  // At scale 50, time 12 with view start 2 and level start 6 falls 200 pixels from the left edge.
  float x = area.position.x + timeline.getScale() * float(timeline.getRuler()->getTime() -
                                                          (timeline.getViewStart() + timeline.getLevelStart()));
  gl->setColor(kesh::ColorRGBA(0.3f, 0.3f, 0.3f, 0.5f));
  gl->fillRectangle(kesh::Rectangle(x - em() / 6.f, area.position.y, em() / 3.f, area.size.y));
  kesh::Rectangle band;
  if (timeline.getBand(band)) {
    const kesh::ColorRGB& colour = ui->getSelectionColor();
    gl->setColor(kesh::ColorRGBA(colour, 0.25f));
    gl->fillRectangle(band);
    gl->setColor(kesh::ColorRGBA(colour, 1.f));
    setThinLines();
    gl->drawRectangle(band);
  }
  ui->popClipArea();
}

}  // namespace tovel::editor
