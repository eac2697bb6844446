/*
 * Shows one effect as a bar on the timeline and turns drags on it into new start times and
 * durations. Where a drag begins decides whether it moves the whole bar or one end, and opens a
 * group in the history. Each movement then works out the times afresh from the pointer and
 * performs them as a command, and the end of the drag closes the group. Drawing and dragging share
 * the timeline's scale and view start, so what is hit matches what is seen. The timeline and the
 * effect are held by reference and must outlive the track.
 */
#include <tovel/editor/EffectTrack.h>

#include <tovel/editor/TimelineDrawing.h>

#include <tovel/GL/Renderer.h>
#include <tovel/UI/Renderer.h>
#include <tovel/show/Effect.h>
#include <tovel/show/EditCommands.h>
#include <tovel/show/History.h>

#include <algorithm>
#include <memory>

namespace tovel::editor {

using drawing::em;
using drawing::setThinLines;

EffectTrack::EffectTrack(Timeline& timeline, Effect& effect) : timeline(timeline), effect(effect) {
  setSize(kesh::Vector2(2 * em(), 2 * em()));
  setDraggable(true);
  getDragBegunSignal().connect(this, &EffectTrack::onDragBegun);
  getDragMovedSignal().connect(this, &EffectTrack::onDragMoved);
  getDragEndedSignal().connect(this, &EffectTrack::onDragEnded);
}

void EffectTrack::draw() const {
  UI::Renderer* ui = UI::Renderer::get();
  GL::Renderer* gl = GL::Renderer::get();
  const kesh::Rectangle& area = getGlobalArea();
  if (!ui->pushClipArea(area))
    return;
  // The scale is pixels per second. At 50, with the view starting at 2, an effect from 3 to 7 gets
  // a bar 50 pixels in and 200 wide.
  float m = timeline.getScale();
  kesh::Rectangle bar(area.position.x + m * float(effect.getStart() - timeline.getViewStart()), area.position.y,
                      m * float(effect.getDuration()), area.size.y);
  const bool selected = timeline.getSelection() == this;
  if (selected)
    gl->setColor(kesh::ColorRGBA(ui->getSelectionColor(), 1.f));
  else if (effect.isActive())
    gl->setColor(kesh::ColorRGBA(0.1f, 0.7f, 0.1f, 1.f));
  else
    gl->setColor(kesh::ColorRGBA(ui->getWidgetColor(), 1.f));
  gl->fillRectangle(bar);
  gl->setColor(kesh::ColorRGBA::BLACK);
  setThinLines();
  gl->drawRectangle(bar);
  if (selected) {
    // A white edge two pixels wide inside the outline, and the playing
    // one's green as a strip along the bottom, so that selected stands
    // out from across the timeline and playing still shows.
    gl->setColor(kesh::ColorRGBA::WHITE);
    gl->fillRectangle(kesh::Rectangle(bar.position.x + 1.f, bar.position.y + 1.f, bar.size.x - 2.f, 2.f));
    gl->fillRectangle(kesh::Rectangle(bar.position.x + 1.f, bar.position.y + bar.size.y - 3.f, bar.size.x - 2.f, 2.f));
    gl->fillRectangle(kesh::Rectangle(bar.position.x + 1.f, bar.position.y + 1.f, 2.f, bar.size.y - 2.f));
    gl->fillRectangle(kesh::Rectangle(bar.position.x + bar.size.x - 3.f, bar.position.y + 1.f, 2.f, bar.size.y - 2.f));
    if (effect.isActive()) {
      gl->setColor(kesh::ColorRGBA(0.1f, 0.7f, 0.1f, 1.f));
      gl->fillRectangle(kesh::Rectangle(bar.position.x + 3.f, bar.position.y + 3.f, bar.size.x - 6.f,
                                        std::floor(bar.size.y / 5.f)));
    }
  }
  ui->drawText(bar, effect.getName(), UI::Alignment(), selected);
  // The two handles lie outside the bar, one em wide on either side, just where onDragBegun looks
  // for them.
  ui->drawFrame(kesh::Rectangle(bar.position.x - em(), bar.position.y, em(), bar.size.y), getState());
  ui->drawFrame(kesh::Rectangle(bar.position.x + bar.size.x, bar.position.y, em(), bar.size.y), getState());
  Widget::draw();
  ui->popClipArea();
}

// The offset remembers where the bar was gripped, so it does not jump to the pointer. With a bar
// from 50 to 250 and an em of 10, x = 45 takes the start with offset -5, 100 moves the bar with
// offset 50, and 255 takes the end with offset 5.
void EffectTrack::onDragBegun(UI::Widget&, const kesh::Vector2& position) {
  float m = timeline.getScale();
  float x = position.x - getGlobalArea().position.x;
  float b = m * float(effect.getStart() - timeline.getViewStart());
  float bw = m * float(effect.getDuration());
  if (b - em() <= x && x < b + bw + em()) {
    if (x - b < 0.f) {
      dragMode = START;
      dragOffset = x - b;
    } else if (x - b < bw) {
      dragMode = MOVE;
      dragOffset = x - b;
    } else {
      dragMode = END;
      dragOffset = x - b - bw;
    }
    // The whole drag is one step.
    timeline.getHistory().beginGroup(&effect);
  } else {
    cancelDragging();
  }
}

void EffectTrack::onDragMoved(UI::Widget&, const kesh::Vector2& position) {
  float m = timeline.getScale();
  float x = position.x - getGlobalArea().position.x;
  double viewStart = timeline.getViewStart();
  switch (dragMode) {
    case MOVE: {
      // A time below zero is skipped, not clamped, so the bar stays at its last allowed place.
      double t = timeline.snap(viewStart + (x - dragOffset) / m);
      if (t >= 0.0)
        setTimes(t, effect.getDuration());
      break;
    }
    case START: {
      double t = timeline.snap(viewStart + (x - dragOffset) / m);
      // The end stays put while the start moves: for 3 to 7 with the start dragged to 4, the
      // duration becomes 4 + 3 - 4 = 3. Dragging past the end would make it negative, which is
      // ignored.
      double duration = effect.getDuration() + effect.getStart() - t;
      if (t >= 0.0 && duration >= 0.0)
        setTimes(t, duration);
      break;
    }
    case END: {
      // The pointer's distance from the effect's start, in seconds. The grid needs a point in
      // time, so the start is added for snapping and taken off again: start 0.3 with the end
      // snapped to 2 gives 1.7.
      double d = (x - m * float(effect.getStart() - viewStart) - dragOffset) / m;
      // Shift rounds the duration, as it always did; the grid places the end.
      d = Timeline::isShiftHeld() ? timeline.snap(d) : timeline.snapToGrid(effect.getStart() + d) - effect.getStart();
      if (d >= 0.0)
        setTimes(effect.getStart(), d);
      break;
    }
    case NONE:
      break;
  }
}

void EffectTrack::setTimes(double start, double duration) {
  timeline.getHistory().perform(std::make_unique<show::edit::SetEffectTimes>(effect, start, duration));
}

void EffectTrack::onDragEnded(UI::Widget&, const kesh::Vector2&) {
  // Closes a group only if onDragBegun opened one, so that the two calls stay paired.
  if (dragMode != NONE)
    timeline.getHistory().endGroup(&effect);
  dragMode = NONE;
}

}  // namespace tovel::editor
