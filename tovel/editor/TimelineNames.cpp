/*
 * Draws the column of track names and turns presses on it into folding, picking and reordering. It
 * keeps no rows of its own: hit tests and drawing both read the global areas of the timeline's
 * tracks, so the names follow them as they scroll. Window y grows upwards here, so an area's
 * position is its lower left corner and "above" means a larger y. A press stores the bar in
 * `pressed`, the drag handlers keep `dragging` and `dropY` for draw() to show the drop line, and
 * the release hands the move to the timeline.
 */
#include <tovel/editor/TimelineNames.h>

#include <tovel/editor/EffectTrack.h>
#include <tovel/editor/PropertyTrack.h>
#include <tovel/editor/Timeline.h>
#include <tovel/editor/TimelineDrawing.h>
#include <tovel/editor/TrackPanel.h>

#include <tovel/GL/Renderer.h>
#include <tovel/UI/Renderer.h>
#include <tovel/show/Effect.h>

#include <algorithm>
#include <cmath>

namespace tovel::editor {

using drawing::em;
using drawing::setThinLines;

TimelineNames::TimelineNames(Timeline& timeline) : timeline(timeline) {
  setDraggable(true);
  getButtonClickedSignal().connect(this, &TimelineNames::onClicked);
  getDragBegunSignal().connect(this, &TimelineNames::onDragBegun);
  getDragMovedSignal().connect(this, &TimelineNames::onDragMoved);
  getDragEndedSignal().connect(this, &TimelineNames::onDragEnded);
  // The children hang from the column's top edge, so a change of its height moves them as well as
  // a change of its width.
  getAreaChangedSignal().connectFunction([this](UI::Widget&) { layOutChildren(); }, this);
}

void TimelineNames::addedChild(UI::Widget&) {
  layOutChildren();
}

void TimelineNames::layOutChildren() {
  // From the top down, as wide as the column within a small border, each
  // as high as an entry.
  const float border = 3.f, height = std::floor(em() * 1.5f), w = getArea().size.x;
  float top = getArea().size.y - border;
  for (UI::Widget* child : getChildren()) {
    // `top` is lowered before it is used, as a rectangle is placed by its bottom: in a column 100
    // high with entries of 18, the first child lies at 79 and the second at 61.
    top -= height;
    // A column narrower than both borders gives a width of 0 instead of a negative one.
    child->setArea(kesh::Rectangle(border, top, std::max(w - 2.f * border, 0.f), height));
  }
}

UI::Widget* TimelineNames::findTrack(float y) const {
  const kesh::Rectangle& panel = timeline.getPanel().getGlobalArea();
  // Tracks scrolled out of view still have areas above or below the panel, so y is held against
  // the panel before any of them can match.
  if (y < panel.position.y || y >= panel.position.y + panel.size.y)
    return nullptr;
  for (UI::Widget* track : timeline.getTracks()) {
    const kesh::Rectangle& a = track->getGlobalArea();
    // The bottom edge belongs to the track and the top edge does not, so a y on the border of two
    // tracks finds just the upper one.
    if (a.position.y <= y && y < a.position.y + a.size.y)
      return track;
  }
  return nullptr;
}

bool TimelineNames::isOnFoldBox(const kesh::Vector2& position) const {
  // The width must stay equal to `box` in draw(), or the triangle and the place that reacts to it
  // drift apart.
  return findTrack(position.y) && position.x < getGlobalArea().position.x + em() * 1.25f;
}

// Property rows are passed over. With bars whose middles lie at 90, 70 and 50, a y of 60 gives
// slot 2, and a y below 50 gives 3, one past the last bar.
std::size_t TimelineNames::findSlot(float y) const {
  // Tracks stack downwards in the children's order: the slot counts the
  // bars whose middle lies above y.
  std::size_t slot = 0;
  for (UI::Widget* track : timeline.getTracks()) {
    if (!dynamic_cast<EffectTrack*>(track))
      continue;
    const kesh::Rectangle& a = track->getGlobalArea();
    if (a.position.y + a.size.y / 2.f > y)
      slot++;
  }
  return slot;
}

void TimelineNames::draw() const {
  UI::Renderer* ui = UI::Renderer::get();
  GL::Renderer* gl = GL::Renderer::get();
  const kesh::Rectangle& area = getGlobalArea();
  if (!ui->pushClipArea(area))
    return;
  ui->drawFrame(area, UI::STATE_NORMAL);
  Widget::draw();
  // Only beside the panel, as far as its tracks are in view.
  const kesh::Rectangle& panel = timeline.getPanel().getGlobalArea();
  kesh::Rectangle column(area.position.x, panel.position.y, area.size.x, panel.size.y);
  if (!ui->pushClipArea(column)) {
    // The first clip area is already pushed, so it has to be popped on this way out too.
    ui->popClipArea();
    return;
  }
  const EffectTrack* selected = timeline.getSelection();
  const float top = panel.position.y + panel.size.y, box = em() * 1.25f;
  setThinLines();
  for (UI::Widget* track : timeline.getTracks()) {
    const kesh::Rectangle& a = track->getGlobalArea();
    if (a.position.y >= top)
      continue;
    // The tracks come from the top down, so the first one wholly below the panel ends the loop;
    // those above it were merely skipped.
    if (a.position.y + a.size.y <= panel.position.y)
      break;
    const kesh::Rectangle cell(area.position.x, a.position.y, area.size.x, a.size.y);
    const bool isSelected = track == selected;
    const bool isBar = dynamic_cast<const EffectTrack*>(track) != nullptr;
    if (isSelected) {
      gl->setColor(kesh::ColorRGBA(ui->getSelectionColor(), 1.f));
      gl->fillRectangle(cell);
    } else if (!isBar) {
      // A property's name on a darker ground, as its keys lie in a well.
      gl->setColor(kesh::ColorRGBA(0.f, 0.f, 0.f, 0.12f));
      gl->fillRectangle(cell);
    }
    gl->setColor(kesh::ColorRGBA(0.f, 0.f, 0.f, 0.35f));
    gl->drawLine(kesh::Vector2(cell.position.x, cell.position.y),
                 kesh::Vector2(cell.position.x + cell.size.x, cell.position.y));
    // The fold triangle: pointing right while folded, down while open.
    const float cx = cell.position.x + box / 2.f, cy = cell.position.y + cell.size.y / 2.f;
    const float r = std::floor(em() / 4.f);
    gl->setColor(kesh::ColorRGBA(isSelected ? ui->getSelectedTextColor() : ui->getTextColor(), 0.8f));
    if (timeline.isFolded(*track))
      gl->fillTriangle(kesh::Vector2(cx - r, cy + r), kesh::Vector2(cx - r, cy - r), kesh::Vector2(cx + r, cy));
    else
      gl->fillTriangle(kesh::Vector2(cx - r, cy + r / 2.f), kesh::Vector2(cx, cy - r / 2.f - 1.f),
                       kesh::Vector2(cx + r, cy + r / 2.f));
    const kesh::Rectangle text(cell.position.x + box, cell.position.y, cell.size.x - box - em() / 4.f, cell.size.y);
    ui->drawText(text, Timeline::getTrackName(*track), UI::Alignment(UI::LEFT_ALIGNED, UI::CENTERED_ON_Y),
                 isSelected);
  }
  if (dragging && pressed) {
    // Where the dragged bar would go: the line between two bars.
    std::size_t slot = findSlot(dropY), seen = 0;
    // Ends as the top edge of the bar at `slot`, or as the bottom edge of the last bar when the
    // slot lies past them all. Without any bar it stays at the panel's top.
    float y = panel.position.y + panel.size.y;
    for (UI::Widget* track : timeline.getTracks()) {
      if (!dynamic_cast<EffectTrack*>(track))
        continue;
      const kesh::Rectangle& a = track->getGlobalArea();
      if (seen == slot) {
        y = a.position.y + a.size.y;
        break;
      }
      y = a.position.y;
      seen++;
    }
    gl->setColor(kesh::ColorRGBA(ui->getSelectionColor(), 1.f));
    gl->fillRectangle(kesh::Rectangle(area.position.x, y - 1.f, area.size.x, 3.f));
  }
  ui->popClipArea();
  ui->popClipArea();
}

void TimelineNames::onClicked(UI::Widget&, const kesh::Vector2& position, unsigned button, bool isPressed) {
  if (button != 0 || !isPressed)
    return;
  // Forgotten before anything else, so that a press on a triangle or on no track leaves no bar for
  // onDragBegun to take up.
  pressed = nullptr;
  dragging = false;
  UI::Widget* track = findTrack(position.y);
  if (!track)
    return;
  if (isOnFoldBox(position)) {
    timeline.setFolded(*track, !timeline.isFolded(*track));
    return;
  }
  timeline.pickTrack(*track);
  // Null for a property's row, which can thus be picked but not dragged.
  pressed = dynamic_cast<EffectTrack*>(track);
}

void TimelineNames::onDragBegun(UI::Widget&, const kesh::Vector2& position) {
  if (!pressed) {
    cancelDragging();
    return;
  }
  dragging = true;
  dropY = position.y;
}

void TimelineNames::onDragMoved(UI::Widget&, const kesh::Vector2& position) {
  dropY = position.y;
}

void TimelineNames::onDragEnded(UI::Widget&, const kesh::Vector2& position) {
  // Copied and cleared first, so that each return below leaves no drag behind.
  EffectTrack* track = pressed;
  const bool dropped = dragging;
  pressed = nullptr;
  dragging = false;
  if (!dropped || !track)
    return;
  const auto& tracks = timeline.getTracks();
  // Compares addresses without following `track`, which may have gone from the timeline since the
  // press.
  if (std::find(tracks.begin(), tracks.end(), track) == tracks.end())
    return;
  const std::size_t slot = findSlot(position.y);
  const std::size_t from = track->getEffect().getSiblingIndex();
  // The slot was counted with the effect still in its place, and taking it out shifts the later
  // ones down by one. From index 1, slot 3 becomes 2, while slots 1 and 2 both give 1 and leave it
  // where it is.
  timeline.moveEffect(*track, slot > from ? slot - 1 : slot);
}

}  // namespace tovel::editor
