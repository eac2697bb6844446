/*
 * Draws the time scale with the loop region, markers and current time, and turns the pointer into
 * changes of them. A press chooses `dragMode`, the moves act by it, and endDrag() sets it back to
 * SEEK. Seeking changes `time` and emits a signal without touching the history, while loop and
 * marker drags open a history group at the press that endDrag() must close. Two time scales meet
 * here: seconds are drawn in level time, counted from the level's start, while `time`, the loop
 * and the markers are show times.
 */
#include <tovel/editor/TimelineRuler.h>

#include <tovel/editor/TimeText.h>
#include <tovel/editor/TimelineDrawing.h>

#include <tovel/GL/Renderer.h>
#include <tovel/UI/Renderer.h>
#include <tovel/show/Effect.h>
#include <tovel/show/EditCommands.h>
#include <tovel/show/History.h>
#include <tovel/show/Show.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace tovel::editor {

using drawing::em;
using drawing::setThinLines;

TimelineRuler::TimelineRuler(Timeline& timeline) : timeline(timeline) {
  setSize(kesh::Vector2(2 * em(), 2 * em()));
  setDraggable(true);
  getButtonClickedSignal().connect(this, &TimelineRuler::onClicked);
  getDragMovedSignal().connect(this, &TimelineRuler::onDragMoved);
  getDragEndedSignal().connect(this, &TimelineRuler::onDragEnded);
}

// Snaps in level time and then adds the level's start. At 20 pixels a second, with the view from 5
// and the level from 30, a point 60 pixels in is level time 8 and, if the snap leaves it there,
// show time 38. The inner limit holds a point left of the level's start, the outer one a snap that
// goes below 0.
double TimelineRuler::getTimeAt(float x) const {
  double t = std::max((x - getGlobalArea().position.x) / timeline.getScale() + timeline.getViewStart(), 0.0);
  return std::max(timeline.snap(t) + timeline.getLevelStart(), 0.0);
}

void TimelineRuler::pick(const kesh::Vector2& position) {
  time = getTimeAt(position.x);
  // Emitted after `time` is set, so that a listener asking getTime() gets the new one.
  timeChangedSignal.emit(*this);
}

void TimelineRuler::onClicked(UI::Widget&, const kesh::Vector2& position, unsigned button, bool pressed) {
  // A loop or marker press opens its group before any motion, so a plain click without a drag has
  // to close it here.
  if (!pressed) {
    endDrag();
    return;
  }
  // Other buttons set the time and leave `dragMode` as it is.
  if (button != 0) {
    pick(position);
    return;
  }
  show::History& history = timeline.getHistory();
  // While a group is open no second one is begun: the press then falls through to seeking.
  if (Timeline::isControlHeld() && !history.isGrouping()) {
    // Both ends follow the drag; the whole drag is one step.
    dragMode = LOOP;
    loopFrom = getTimeAt(position.x);
    history.beginGroup(timeline.getHistorySelection());
    return;
  }
  // Markers hang from the ruler's top half.
  const kesh::Rectangle& area = getGlobalArea();
  const std::string marker = timeline.findMarker(position.x);
  if (!marker.empty() && position.y >= area.position.y + area.size.y / 2.f && !history.isGrouping()) {
    dragMode = MARKER;
    draggedMarker = marker;
    timeline.selectMarker(marker);
    history.beginGroup();
    return;
  }
  dragMode = SEEK;
  pick(position);
}

void TimelineRuler::onDragMoved(UI::Widget&, const kesh::Vector2& position) {
  Show& show = timeline.getShow();
  switch (dragMode) {
    case SEEK:
      pick(position);
      break;
    case LOOP: {
      const double to = getTimeAt(position.x);
      // Ordered, so that a drag to the left works as well: from 12 back to 8 gives the region 8 to
      // 12.
      const show::LoopRegion region{std::min(loopFrom, to), std::max(loopFrom, to)};
      // Many motions snap to the same time; comparing with the present loop keeps those out of the
      // history.
      if (region.isSet() && region.isValid(Effect::MAX_TIME) && region != show.getLoop())
        timeline.getHistory().perform(std::make_unique<show::edit::SetLoopRegion>(show, region));
      break;
    }
    case MARKER: {
      // Looked up by name at each motion, so no index is kept between the commands; a negative one
      // means the marker is gone and the motion does nothing.
      const int index = show.findMarker(draggedMarker);
      const double to = std::min(getTimeAt(position.x), Effect::MAX_TIME);
      if (index >= 0 && show.getMarkers()[std::size_t(index)].time != to)
        timeline.getHistory().perform(std::make_unique<show::edit::MoveMarker>(show, draggedMarker, to));
      break;
    }
  }
}

void TimelineRuler::onDragEnded(UI::Widget&, const kesh::Vector2&) {
  endDrag();
}

// Reached from both the release and the end of a drag. The first call sets the mode back to SEEK,
// so a second one closes no further group. The arguments of endGroup match those given to
// beginGroup for the same mode.
void TimelineRuler::endDrag() {
  if (dragMode == LOOP)
    timeline.getHistory().endGroup(timeline.getHistorySelection());
  else if (dragMode == MARKER)
    timeline.getHistory().endGroup();
  dragMode = SEEK;
  draggedMarker.clear();
}

// Climbs each list until the step is wide enough, or stays at its last entry. With an em of 16 and
// 1 pixel a second, ticks need 8 pixels and go 1, 5, 10; labels need 64 and go 10, 30, 60, 300.
void TimelineRuler::getSecondSteps(long long& tick, long long& label) const {
  const float m = timeline.getScale();
  static const long long kTicks[] = {1, 5, 10, 30, 60, 300, 600, 1800, 3600};
  static const long long kLabels[] = {10, 30, 60, 300, 600, 1800, 3600};
  tick = kTicks[0];
  for (long long step : kTicks)
    if (tick < step && m * float(tick) < em() / 2.f)
      tick = step;
  label = kLabels[0];
  for (long long step : kLabels)
    if (label < step && m * float(label) < 4.f * em())
      label = step;
  label = std::max(label, tick);
}

std::vector<TimelineRuler::Label> TimelineRuler::getLabels() const {
  std::vector<Label> labels;
  const kesh::Rectangle& area = getGlobalArea();
  if (timeline.getShow().getTempo().isSet()) {
    for (const drawing::BeatLine& line :
         drawing::getBeatLines(timeline, area.position.x, area.position.x + area.size.x))
      if (line.labelled)
        labels.push_back({line.x, std::to_string(line.bar)});
    return labels;
  }
  const float m = timeline.getScale();
  // With a scale of 0 the x below would not move on and the loop would never reach the right edge.
  if (m <= 0.f)
    return labels;
  long long tick = 1, step = 10;
  getSecondSteps(tick, step);
  // Level time, as the tracks below; the first label right of the left edge.
  const double v = timeline.getViewStart();
  // Only labels that fit whole: a clipped "1:00" would read as "1:0".
  UI::Renderer* ui = UI::Renderer::get();
  // The first multiple strictly after the view's start: with a step of 10, both 20 and 25 give 30,
  // and a view from 0 starts its labels at 10.
  for (long long second = ((long long)std::floor(v / double(step)) + 1) * step;; second += step) {
    const float x = area.position.x + m * float(double(second) - v);
    if (x > area.position.x + area.size.x)
      break;
    std::string text = formatWholeTime(double(second));
    // Without a renderer the text counts as having no width, so labels can still be asked for.
    const float half = ui ? ui->getTextWidth(text) / 2.f : 0.f;
    if (x - half >= area.position.x && x + half <= area.position.x + area.size.x)
      labels.push_back({x, std::move(text)});
  }
  return labels;
}

void TimelineRuler::drawSeconds(const kesh::Rectangle& area) const {
  UI::Renderer* ui = UI::Renderer::get();
  GL::Renderer* gl = GL::Renderer::get();
  const float m = timeline.getScale();
  if (m <= 0.f)
    return;
  long long tick = 1, step = 10;
  getSecondSteps(tick, step);
  const double v = timeline.getViewStart();
  const float middle = area.position.y + area.size.y / 2.f;
  const float top = area.position.y + area.size.y;
  for (long long second = ((long long)std::floor(v / double(tick)) + 1) * tick;; second += tick) {
    const float x = area.position.x + m * float(double(second) - v);
    if (x > area.position.x + area.size.x)
      break;
    gl->drawLine(kesh::Vector2(x, middle), kesh::Vector2(x, top));
  }
  for (const Label& label : getLabels()) {
    // Four ems wide around the tick, the least distance getSecondSteps aims for between labels.
    ui->drawText(kesh::Rectangle(label.x - 2.f * em(), area.position.y, 4.f * em(), area.size.y), label.text);
    gl->setColor(kesh::ColorRGBA::BLACK);
  }
}

void TimelineRuler::drawBeats(const kesh::Rectangle& area) const {
  UI::Renderer* ui = UI::Renderer::get();
  GL::Renderer* gl = GL::Renderer::get();
  const float top = area.position.y + area.size.y;
  // Bars from the bottom to the top with their number to the right, beats
  // a quarter of the height down from the top.
  for (const drawing::BeatLine& line : drawing::getBeatLines(timeline, area.position.x, area.position.x + area.size.x)) {
    const float from = line.isBar ? area.position.y : top - area.size.y / 4.f;
    gl->drawLine(kesh::Vector2(line.x, from), kesh::Vector2(line.x, top));
  }
  for (const Label& label : getLabels()) {
    ui->drawText(kesh::Rectangle(label.x + em() / 4.f, area.position.y, 3 * em(), area.size.y / 2.f), label.text,
                 UI::Alignment(UI::LEFT_ALIGNED, UI::CENTERED_ON_Y));
    gl->setColor(kesh::ColorRGBA::BLACK);
  }
}

void TimelineRuler::drawLoopAndMarkers(const kesh::Rectangle& area) const {
  UI::Renderer* ui = UI::Renderer::get();
  GL::Renderer* gl = GL::Renderer::get();
  const Show& show = timeline.getShow();
  const float top = area.position.y + area.size.y;
  if (const show::LoopRegion& loop = show.getLoop(); loop.isSet()) {
    // Along the bottom quarter: bright while looping is on.
    const float x0 = timeline.getShowTimeX(loop.start), x1 = timeline.getShowTimeX(loop.end);
    const kesh::Rectangle band(x0, area.position.y, x1 - x0, area.size.y / 4.f);
    gl->setColor(timeline.isLooping() ? kesh::ColorRGBA(0.1f, 0.6f, 0.9f, 1.f)
                                      : kesh::ColorRGBA(0.45f, 0.55f, 0.6f, 1.f));
    gl->fillRectangle(band);
    gl->setColor(kesh::ColorRGBA::BLACK);
    gl->drawRectangle(band);
  }
  // A flag hanging from the top, its name beside it; the selected one in
  // the selection colour.
  const std::string selected = timeline.getSelectedMarker();
  const float side = em() / 2.f;
  for (const show::Marker& marker : show.getMarkers()) {
    const float x = timeline.getShowTimeX(marker.time);
    // A name reaches well to the right of its flag, so a marker left of the ruler is still drawn
    // while its text may show.
    if (x + 8 * em() < area.position.x || x - side > area.position.x + area.size.x)
      continue;
    kesh::Vector2 a(x - side, top), b(x + side, top), c(x, top - side * 1.5f);
    gl->setColor(marker.name == selected ? kesh::ColorRGBA(ui->getSelectionColor(), 1.f)
                                         : kesh::ColorRGBA(0.95f, 0.75f, 0.1f, 1.f));
    gl->fillTriangle(a, b, c);
    gl->setColor(kesh::ColorRGBA::BLACK);
    gl->drawTriangle(a, b, c);
    // The stem starts at the loop band's upper edge and so does not cross the band.
    gl->drawLine(kesh::Vector2(x, area.position.y + area.size.y / 4.f), c);
    kesh::Rectangle label(x + side, area.position.y + area.size.y / 2.f, 8 * em(), area.size.y / 2.f);
    ui->drawText(label, marker.name, UI::Alignment(UI::LEFT_ALIGNED, UI::CENTERED_ON_Y));
    gl->setColor(kesh::ColorRGBA::BLACK);
  }
}

void TimelineRuler::draw() const {
  UI::Renderer* ui = UI::Renderer::get();
  GL::Renderer* gl = GL::Renderer::get();
  const kesh::Rectangle& area = getGlobalArea();
  if (!ui->pushClipArea(area))
    return;
  ui->drawFrame(area, getState());
  gl->setColor(kesh::ColorRGBA::BLACK);
  setThinLines();
  if (timeline.getShow().getTempo().isSet())
    drawBeats(area);
  else
    drawSeconds(area);
  // Before the pointer of the current time, which thus lies over ticks, loop and flags.
  drawLoopAndMarkers(area);

  float top = area.position.y + area.size.y;
  // The way back from getTimeAt: show time 38 less a view from 5 and a level from 30 leaves 3
  // seconds, 60 pixels at 20 a second. The difference is taken in double and narrowed last, which
  // keeps late times exact.
  float x = area.position.x + timeline.getScale() * float(time - (timeline.getViewStart() + timeline.getLevelStart()));
  float h = area.size.y;
  kesh::Vector2 a(x + h / 2.f, top), b(x - h / 2.f, top), c(x, area.position.y);
  gl->setColor(kesh::ColorRGBA(0.8f, 0.1f, 0.1f, 1.f));
  gl->fillTriangle(a, b, c);
  gl->setColor(kesh::ColorRGBA::BLACK);
  gl->drawTriangle(a, b, c);

  Widget::draw();
  ui->popClipArea();
}

}  // namespace tovel::editor
