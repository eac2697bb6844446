/*
 * Draws the ruler and the two kinds of track and handles their drags: bars that move or stretch an
 * effect, and rows where a property's keys are made, selected and moved. They share one mapping,
 * pixels = scale * (time - view start), counted from the widget's left edge, with key times
 * counted from their effect's start. A drag that edits opens a history group, performs a command
 * for its motions and closes the group at the end, so begin and end must stay paired on each path.
 * The selection and the selection band live in the timeline, so several property tracks work on
 * them together, while the pressed and dragged keys are kept by the track itself.
 */
#include <tovel/editor/Timeline.h>
#include <tovel/editor/KeyChords.h>

#include <tovel/editor/TimeText.h>
#include <tovel/editor/TimelineDrawing.h>

#include <tovel/GL/Context.h>
#include <tovel/GL/Renderer.h>
#include <tovel/UI/Renderer.h>
#include <tovel/show/Effect.h>
#include <tovel/show/EditCommands.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/StringProperty.h>
#include <tovel/show/History.h>
#include <tovel/show/Property.h>
#include <tovel/show/Show.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_set>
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

double TimelineRuler::getTimeAt(float x) const {
  double t = std::max((x - getGlobalArea().position.x) / timeline.getScale() + timeline.getViewStart(), 0.0);
  return std::max(timeline.snap(t) + timeline.getLevelStart(), 0.0);
}

void TimelineRuler::pick(const kesh::Vector2& position) {
  time = getTimeAt(position.x);
  timeChangedSignal.emit(*this);
}

void TimelineRuler::onClicked(UI::Widget&, const kesh::Vector2& position, unsigned button, bool pressed) {
  // Closes the group of a press that was released without moving; after a drag that has already
  // ended it finds SEEK and changes nothing.
  if (!pressed) {
    endDrag();
    return;
  }
  if (button != 0) {
    pick(position);
    return;
  }
  show::History& history = timeline.getHistory();
  if (Timeline::isControlHeld() && !history.isGrouping()) {
    // Both ends follow the drag; the whole drag is one step.
    dragMode = LOOP;
    loopFrom = getTimeAt(position.x);
    // The same selection call is passed when the group ends, so the history is given the selection
    // from before and after the drag.
    history.beginGroup(timeline.getHistorySelection());
    return;
  }
  // Markers hang from the ruler's top half.
  const kesh::Rectangle& area = getGlobalArea();
  const std::string marker = timeline.findMarker(position.x);
  // An empty name means no marker at this x. The upper half is the one with the larger y.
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
      // The press stays as one end while the other follows the pointer, on whichever side of it.
      const show::LoopRegion region{std::min(loopFrom, to), std::max(loopFrom, to)};
      if (region.isSet() && region.isValid(Effect::MAX_TIME) && region != show.getLoop())
        timeline.getHistory().perform(std::make_unique<show::edit::SetLoopRegion>(show, region));
      break;
    }
    case MARKER: {
      const int index = show.findMarker(draggedMarker);
      // The lower limit of 0 comes from getTimeAt, the upper one is set here.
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

void TimelineRuler::endDrag() {
  if (dragMode == LOOP)
    timeline.getHistory().endGroup(timeline.getHistorySelection());
  else if (dragMode == MARKER)
    timeline.getHistory().endGroup();
  dragMode = SEEK;
  draggedMarker.clear();
}

// With an em of 16 and 4 pixels a second, a tick of 1 is 4 pixels wide and too narrow for 8, so 5
// is taken; labels need 64 pixels, so 10 with its 40 gives way to 30 with 120.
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
  // Leaving here keeps the loop below from running on without end, as its x grows by the scale.
  if (m <= 0.f)
    return labels;
  long long tick = 1, step = 10;
  getSecondSteps(tick, step);
  // Level time, as the tracks below; the first label right of the left edge.
  const double v = timeline.getViewStart();
  // Only labels that fit whole: a clipped "1:00" would read as "1:0".
  UI::Renderer* ui = UI::Renderer::get();
  for (long long second = ((long long)std::floor(v / double(step)) + 1) * step;; second += step) {
    const float x = area.position.x + m * float(double(second) - v);
    if (x > area.position.x + area.size.x)
      break;
    std::string text = formatWholeTime(double(second));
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
  // Starts at the first tick strictly right of the edge: a view from 12.5 with ticks of 5 starts
  // at 15.
  for (long long second = ((long long)std::floor(v / double(tick)) + 1) * tick;; second += tick) {
    const float x = area.position.x + m * float(double(second) - v);
    if (x > area.position.x + area.size.x)
      break;
    gl->drawLine(kesh::Vector2(x, middle), kesh::Vector2(x, top));
  }
  for (const Label& label : getLabels()) {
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
    // The wider margin on the left is for the name, which stands to the right of its flag.
    if (x + 8 * em() < area.position.x || x - side > area.position.x + area.size.x)
      continue;
    kesh::Vector2 a(x - side, top), b(x + side, top), c(x, top - side * 1.5f);
    gl->setColor(marker.name == selected ? kesh::ColorRGBA(ui->getSelectionColor(), 1.f)
                                         : kesh::ColorRGBA(0.95f, 0.75f, 0.1f, 1.f));
    gl->fillTriangle(a, b, c);
    gl->setColor(kesh::ColorRGBA::BLACK);
    gl->drawTriangle(a, b, c);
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
  drawLoopAndMarkers(area);

  float top = area.position.y + area.size.y;
  // Both the view's and the level's start are taken off, as `time` counts from the start of the
  // show.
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
  float m = timeline.getScale();
  // At 10 pixels a second with the view from 2, an effect from 5 lasting 8 is drawn 30 pixels in
  // and 80 wide. Either end may lie outside the track, where the clip area cuts it.
  kesh::Rectangle bar(area.position.x + m * float(effect.getStart() - timeline.getViewStart()), area.position.y,
                      m * float(effect.getDuration()), area.size.y);
  if (effect.isActive())
    gl->setColor(kesh::ColorRGBA(0.1f, 0.7f, 0.1f, 1.f));
  else
    gl->setColor(kesh::ColorRGBA(ui->getWidgetColor(), 1.f));
  gl->fillRectangle(bar);
  gl->setColor(kesh::ColorRGBA::BLACK);
  setThinLines();
  gl->drawRectangle(bar);
  ui->drawText(bar, effect.getName());
  // The grips for the start and the end lie outside the bar, one em wide each, where onDragBegun
  // looks for them. An effect of no duration can thus still be taken by either.
  ui->drawFrame(kesh::Rectangle(bar.position.x - em(), bar.position.y, em(), bar.size.y), getState());
  ui->drawFrame(kesh::Rectangle(bar.position.x + bar.size.x, bar.position.y, em(), bar.size.y), getState());
  Widget::draw();
  ui->popClipArea();
}

// Picks the mode from the part that was taken. With the bar 30 pixels in, 80 wide and an em of 16,
// x from 14 to 30 moves the start, from there to 110 the whole bar, and up to 126 the end.
// `dragOffset` is the distance from the edge that will follow the pointer, so the bar does not
// jump at the first motion.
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
      // A start before 0 is left out rather than limited, so the bar stays at the last place that
      // was allowed.
      double t = timeline.snap(viewStart + (x - dragOffset) / m);
      if (t >= 0.0)
        setTimes(t, effect.getDuration());
      break;
    }
    case START: {
      double t = timeline.snap(viewStart + (x - dragOffset) / m);
      // Keeps the end where it is: an effect from 5 lasting 8, with its start drawn to 7, lasts 6.
      // Drawn past the end it would be negative, and the motion is ignored.
      double duration = effect.getDuration() + effect.getStart() - t;
      if (t >= 0.0 && duration >= 0.0)
        setTimes(t, duration);
      break;
    }
    case END: {
      // The pointer's distance from the effect's start, less the offset within the grip; at the
      // press this is just the present duration.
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

// Goes through the history, so that each motion of a drag joins the group that onDragBegun opened.
void EffectTrack::setTimes(double start, double duration) {
  timeline.getHistory().perform(std::make_unique<show::edit::SetEffectTimes>(effect, start, duration));
}

void EffectTrack::onDragEnded(UI::Widget&, const kesh::Vector2&) {
  // The mode is set just where a group was begun, so NONE means there is none to close.
  if (dragMode != NONE)
    timeline.getHistory().endGroup(&effect);
  dragMode = NONE;
}

PropertyTrack::PropertyTrack(Timeline& timeline, Property& property) : timeline(timeline), property(property) {
  setSize(kesh::Vector2(2 * em(), 2 * em()));
  setDraggable(true);
  getDragBegunSignal().connect(this, &PropertyTrack::onDragBegun);
  getDragMovedSignal().connect(this, &PropertyTrack::onDragMoved);
  getDragEndedSignal().connect(this, &PropertyTrack::onDragEnded);
  getButtonClickedSignal().connect(this, &PropertyTrack::onClicked);
}

float PropertyTrack::getKeyOffset(std::size_t index) const {
  // Negative for a key that lies left of the view.
  return timeline.getScale() * float(property.getKeyTime(index) - timeline.getViewStart());
}

// Finds by halving the first key beyond `offset`, or the key count if there is none. This needs
// the keys in order of time. Offsets of 10, 20, 20 and 35 give index 3 for 20, past both equal
// keys, and 4 for 35.
std::size_t PropertyTrack::findKeyPast(float offset) const {
  std::size_t low = 0, high = property.getKeyCount();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (getKeyOffset(middle) > offset)
      high = middle;
    else
      low = middle + 1;
  }
  return low;
}

PropertyKey* PropertyTrack::findKey(float x) const {
  // The first key whose square holds x: its centre lies in
  // (offset - em/2, offset + em/2].
  const float offset = x - getGlobalArea().position.x;
  const std::size_t index = findKeyPast(offset - em() / 2.f);
  // The search has settled the right edge of the square, and this settles the left one. With an em
  // of 16 and a pointer at 30, a key from above 22 up to 38 is found; where squares overlap it is
  // the leftmost.
  if (index == property.getKeyCount() || !(getKeyOffset(index) - em() / 2.f <= offset))
    return nullptr;
  return property.getKey(index);
}

PropertyKey* PropertyTrack::getHoveredKey() const {
  GL::Context* context = GL::Context::get();
  // Looks at the cursor's x alone, as being hovered already places it within the track's height.
  return context && UI::Widget::getHovered() == this ? findKey(context->getCursorPosition().x) : nullptr;
}

PropertyKey* PropertyTrack::getPressedKey() const {
  const auto& keys = property.getMadeKeys();
  // The remembered address is compared with the keys there are now and not followed, so a key
  // removed since the press gives null.
  return std::find(keys.begin(), keys.end(), pressedKey) != keys.end() ? pressedKey : nullptr;
}

void PropertyTrack::onClicked(UI::Widget&, const kesh::Vector2& position, unsigned button, bool pressed) {
  PropertyKey* key = findKey(position.x);
  // Kept for any button, and a press beside the keys leaves the earlier one in place. `pressKey`
  // below is for the first button alone and does become null there.
  if (pressed && key)
    pressedKey = key;
  if (button != 0)
    return;
  if (pressed) {
    // onDragBegun starts from this place and key, so they must be set at the press, before any
    // drag.
    pressPosition = position;
    pressKey = key;
    dragging = false;
    timeline.pressTrack(*this, key);
  } else if (!dragging) {
    timeline.releaseTrack(*this, key);
  }
}

void PropertyTrack::drawCurve(const kesh::Rectangle& well) const {
  const std::size_t count = property.getKeyCount();
  if (count == 0 || !property.isInterpolated())
    return;
  GL::Renderer* gl = GL::Renderer::get();
  const kesh::Rectangle& area = getGlobalArea();
  const float m = timeline.getScale();
  const double viewStart = timeline.getViewStart();
  // A fifth of an em above the bottom and below the top.
  const float margin = em() / 5.f;
  const float bottom = area.position.y + margin, height = area.size.y - 2.f * margin;
  // Only the part that the track and the well have in common is drawn.
  const float left = std::max(area.position.x, well.position.x);
  const float right = std::min(area.position.x + area.size.x, well.position.x + well.size.x);
  // Also ends a scale of 0, since the well then has no width, before timeOf divides by the scale.
  if (right <= left)
    return;
  auto xOf = [&](std::size_t index) { return area.position.x + getKeyOffset(index); };
  auto timeOf = [&](float x) { return double((x - area.position.x) / m) + viewStart; };
  constexpr float stepPixels = 2.f;

  gl->setColor(kesh::ColorRGBA(0.1f, 0.2f, 0.8f, 1.f));
  setThinLines();
  if (auto* floats = dynamic_cast<const show::FloatProperty*>(&property)) {
    // The curve is stretched to the range of its own keys: with keys of 2 and 6, a value of 3 lies
    // a quarter of the way up. Equal keys have no range to divide by and are drawn at half height.
    float low = floats->getKeyValue(0), high = low;
    for (std::size_t i = 1; i < count; i++) {
      const float v = floats->getKeyValue(i);
      low = std::min(low, v);
      high = std::max(high, v);
    }
    auto yOf = [&](double time) {
      float share = high > low ? (floats->getValue(time) - low) / (high - low) : 0.5f;
      return bottom + height * share;
    };
    kesh::Vector2 last(left, yOf(timeOf(left)));
    for (float x = left + stepPixels;; x += stepPixels) {
      // The last stroke is shortened to end exactly at the right edge, which also ends the loop.
      x = std::min(x, right);
      kesh::Vector2 next(x, yOf(timeOf(x)));
      gl->drawLine(last, next);
      last = next;
      if (x >= right)
        break;
    }
    return;
  }
  // Other kinds: from each key to the next, the share of the way, bottom
  // to top. Only the pairs in view; where keys come closer than a step,
  // one upright stroke per step stands for the rises between them.
  const float leftOffset = left - area.position.x;
  // The pair that crosses the left edge starts one key before the first key past it: with keys at
  // 10, 50 and 90 and the edge at 60, drawing starts with the pair from 50 to 90.
  std::size_t i = findKeyPast(leftOffset);
  i = i > 0 ? i - 1 : 0;
  while (i + 1 < count) {
    const double from = property.getKeyTime(i), to = property.getKeyTime(i + 1);
    const float x0 = xOf(i), x1 = xOf(i + 1);
    if (x0 > right)
      break;
    // Keys of the same moment have no way between them, and dividing by their distance must not
    // happen.
    if (to <= from || x1 < left) {
      i++;
      continue;
    }
    if (x1 - x0 < stepPixels) {
      gl->drawLine(kesh::Vector2(x0, bottom), kesh::Vector2(x0, bottom + height));
      // The last key within the step starts the next pair.
      const std::size_t next = findKeyPast(x0 - area.position.x + stepPixels);
      // At least one key further, so that the loop moves on whatever the rounding of the offsets.
      i = std::max(i + 1, next - 1);
      continue;
    }
    // The way to the next key is shaped by the mode of the key on the left.
    const Interpolation mode = property.getKeyInterpolation(i);
    kesh::Vector2 last(x0, bottom);
    for (float x = x0 + stepPixels;; x += stepPixels) {
      x = std::min(x, x1);
      float share = x >= x1 ? 1.f : show::shapeInterpolation(mode, (x - x0) / (x1 - x0));
      // The line above gives 1 at the next key for all modes; a step ends its stretch at the
      // bottom instead.
      if (mode == Interpolation::STEP && x >= x1)
        share = 0.f;
      kesh::Vector2 next(x, bottom + height * share);
      gl->drawLine(last, next);
      last = next;
      if (x >= x1)
        break;
    }
    i++;
  }
}

void PropertyTrack::draw() const {
  UI::Renderer* ui = UI::Renderer::get();
  const kesh::Rectangle& area = getGlobalArea();
  if (!ui->pushClipArea(area))
    return;
  float m = timeline.getScale();
  double viewStart = timeline.getViewStart();
  // Starts at the effect's time 0, which lies left of the track once the view is scrolled, and is
  // as wide as the effect lasts.
  kesh::Rectangle well(area.position.x - m * float(viewStart), area.position.y,
                       m * float(property.getEffect().getDuration()), area.size.y);
  ui->drawWell(well, getState());
  ui->drawText(well, property.getName());
  drawCurve(well);
  GL::Renderer* gl = GL::Renderer::get();
  const bool names = dynamic_cast<const show::StringProperty*>(&property) != nullptr;
  const std::size_t count = property.getKeyCount();
  const float half = em() / 2.f, width = area.size.x;
  // Selected keys are handles: a key without one is not selected.
  const bool anySelected = !timeline.selectedKeys.empty() && property.hasHandles();
  std::unordered_set<const PropertyKey*> selected;
  // A set, so that asking for each key in a band does not walk the whole selection.
  if (anySelected)
    selected.insert(timeline.selectedKeys.begin(), timeline.selectedKeys.end());
  // Indexed below by key index, so a property with handles must list them one for each key and in
  // the same order.
  const std::vector<PropertyKey*>* handles = anySelected ? &property.getMadeKeys() : nullptr;
  auto fill = [&](float from, float to) {
    // Inside the keys' frames in the selection colour.
    const float inset = std::floor(em() / 6.f);
    gl->setColor(kesh::ColorRGBA(ui->getSelectionColor(), 1.f));
    gl->fillRectangle(kesh::Rectangle(area.position.x + from - half + inset, area.position.y + inset,
                                      to - from + em() - 2.f * inset, area.size.y - 2.f * inset));
  };
  // The keys whose squares reach into the view, from the left. A run of
  // keys each within kBandGap pixels of the one before is one band, framed
  // as one long shaded key and found by halving, so that a frame costs what the
  // pixels of the track hold, not what its keys number.
  constexpr float kBandGap = 2.f;
  // Starts far enough left to take in keys whose squares just reach into the view, with the gap of
  // a band on top.
  std::size_t i = findKeyPast(-half - kBandGap);
  while (i < count) {
    const float from = getKeyOffset(i);
    if (from - half > width)
      break;
    const std::size_t first = i;
    float to = from;
    // Jumps to the last key within the gap and goes on from there. Keys at 10, 11.5, 13, 14.5 and
    // 30 make a band from 10 to 14.5, and 30 starts the next. Beyond the right edge the search
    // stops, as the rest would not show.
    while (to <= width + half) {
      const std::size_t past = findKeyPast(to + kBandGap);
      // No further key within the gap, so the band ends at `i`.
      if (past - 1 <= i)
        break;
      i = past - 1;
      to = getKeyOffset(i);
    }
    const std::size_t last = i;
    // `from` and `to` are centres, so half an em is added on both sides: a lone key is one em
    // wide, and a band from 10 to 14.5 is 4.5 pixels wider.
    const kesh::Rectangle frame(area.position.x + from - half, area.position.y, to - from + em(), area.size.y);
    ui->drawFrame(frame, getState());
    if (last > first) {
      // Shaded inside, so that a band never passes for one wide key.
      const float inset = std::floor(em() / 6.f);
      gl->setColor(kesh::ColorRGBA(0.f, 0.f, 0.f, 0.25f));
      gl->fillRectangle(kesh::Rectangle(frame.position.x + inset, frame.position.y + inset,
                                        frame.size.x - 2.f * inset, frame.size.y - 2.f * inset));
    }
    if (handles) {
      // Selected keys within a pixel or two of each other share one fill.
      bool open = false;
      float fillFrom = 0.f, fillTo = 0.f;
      for (std::size_t k = first; k <= last; k++) {
        if (!selected.count((*handles)[k]))
          continue;
        const float x = getKeyOffset(k);
        // A gap that is too wide closes the fill so far, and this key opens a new one.
        if (open && x - fillTo > kBandGap) {
          fill(fillFrom, fillTo);
          open = false;
        }
        if (!open)
          fillFrom = x;
        fillTo = x;
        open = true;
      }
      // The last run has no later key to close it.
      if (open)
        fill(fillFrom, fillTo);
    }
    // Names and words: a key alone has its first line, from the key up
    // to the next.
    if (names && first == last) {
      const float x = area.position.x + from + half + 2.f;
      // Up to the left edge of the next key's square, or to the track's right edge after the last
      // key.
      const float end = i + 1 < count ? area.position.x + getKeyOffset(i + 1) - half : area.position.x + width;
      if (end - x > em()) {
        const std::string text = property.getKeyValueText(i);
        // Popped inside the block, as a clip area is taken back only where pushing it succeeded.
        if (!text.empty() && ui->pushClipArea(kesh::Rectangle(x, area.position.y, end - x, area.size.y))) {
          ui->drawText(kesh::Rectangle(x, area.position.y, end - x, area.size.y), text.substr(0, text.find('\n')),
                       UI::Alignment(UI::LEFT_ALIGNED));
          ui->popClipArea();
        }
      }
    }
    // `last` was the end of the band, so no key is framed twice.
    i = last + 1;
  }
  ui->popClipArea();
}

void PropertyTrack::onDragBegun(UI::Widget&, const kesh::Vector2& position) {
  // Stays set after the drag until the next press, so that the release does not reach releaseTrack
  // as a click.
  dragging = true;
  timeline.pendingKey = nullptr;
  movedKeys.clear();
  movedFrom.clear();
  // Where the button went down, not where the first motion arrived.
  const float m = timeline.getScale();
  const double viewStart = timeline.getViewStart();
  const float x = pressPosition.x - getGlobalArea().position.x;
  const auto& keys = property.getMadeKeys();
  // The key may have gone since the press, so its address is looked for before it is followed.
  // Without a key the press counts as one on an empty place.
  if (pressKey && std::find(keys.begin(), keys.end(), pressKey) != keys.end()) {
    // A key a Ctrl+press took out of the selection stays where it is.
    if (!timeline.isKeySelected(pressKey)) {
      cancelDragging();
      return;
    }
    draggedKey = pressKey;
    draggedFrom = pressKey->getTime();
    std::vector<PropertyKey*> selected = timeline.getSelectedKeys();
    // With a single key `movedKeys` stays empty, which sends onDragMoved down its path for one
    // key.
    if (selected.size() > 1) {
      // In track order: keys of one moment keep their order as they move.
      std::stable_sort(selected.begin(), selected.end(), [](const PropertyKey* a, const PropertyKey* b) {
        // The order of the properties itself does not matter, it just keeps the keys of each
        // together. std::less orders any two pointers, which a plain < does not promise for
        // unrelated objects.
        if (&a->getProperty() != &b->getProperty())
          return std::less<const Property*>()(&a->getProperty(), &b->getProperty());
        return a->getProperty().indexOf(*a) < b->getProperty().indexOf(*b);
      });
      movedKeys = selected;
      // The times at the start of the drag, index by index with `movedKeys`; onDragMoved counts
      // from these and not from where the last motion left the keys.
      for (const PropertyKey* key : movedKeys)
        movedFrom.push_back(key->getTime());
    }
    timeline.getHistory().beginGroup(timeline.getHistorySelection());
    // Applies the motion that started the drag at once, and only after the group is open, so that
    // it belongs to the same step.
    onDragMoved(*this, position);
    return;
  }
  // Ctrl on an empty place draws a selection band, and with Shift the band is told so. No group is
  // opened and `draggedKey` stays null, so onDragEnded has just the band to end.
  if (const unsigned modifiers = getHeldModifiers(); modifiers & CONTROL) {
    timeline.beginBand(pressPosition, (modifiers & SHIFT) != 0);
    timeline.moveBand(position);
    return;
  }
  double t = x / m + viewStart;
  // Past the effect's end no key is made and the drag is given up; a press before its start makes
  // one at 0.
  if (t <= property.getEffect().getDuration()) {
    t = std::clamp(timeline.snap(t), 0.0, property.getEffect().getDuration());
    // Made and dragged: one step.
    timeline.getHistory().beginGroup(timeline.getHistorySelection());
    auto command = std::make_unique<show::edit::CreateKey>(property, t, std::string());
    // Moving the unique_ptr leaves the command itself where it is, so the reference still holds
    // after the history has taken it. It relies on the history keeping the command once performed.
    show::edit::CreateKey& made = *command;
    timeline.getHistory().perform(std::move(command));
    draggedKey = made.getKey();
    draggedFrom = draggedKey->getTime();
    // The new key becomes the whole selection, and as `movedKeys` was cleared above, the drag goes
    // on with this one key.
    timeline.selectKeys({draggedKey});
    onDragMoved(*this, position);
  } else {
    cancelDragging();
  }
}

void PropertyTrack::onDragMoved(UI::Widget&, const kesh::Vector2& position) {
  // Asked first, since a band has no dragged key and would otherwise stop at the next check.
  if (timeline.banding) {
    timeline.moveBand(position);
    return;
  }
  if (!draggedKey)
    return;
  float m = timeline.getScale();
  double t = std::min(property.getEffect().getDuration(),
                      double((position.x - getGlobalArea().position.x) / m) + timeline.getViewStart());
  t = timeline.snap(t);
  // Snapping can lead past the effect's end again, so without Shift the time is limited a second
  // time. std::clamp needs its bounds in order, hence the upper one is not let below 0.
  if (movedKeys.empty()) {
    // A grid point past either end of the effect is no place for a key.
    if (!Timeline::isShiftHeld())
      t = std::clamp(t, 0.0, std::max(property.getEffect().getDuration(), 0.0));
    timeline.getHistory().perform(std::make_unique<show::edit::MoveKey>(*draggedKey, t));
    return;
  }
  // Every selected key by the same time, none before 0 nor past its
  // effect's end (unless it lay there already).
  double delta = std::max(t, 0.0) - draggedFrom;
  for (std::size_t i = 0; i < movedKeys.size(); i++) {
    delta = std::max(delta, -movedFrom[i]);
    const double end = movedKeys[i]->getProperty().getEffect().getDuration();
    // A key that began past its effect's end sets no upper limit, as it would pull all the others
    // back to the left.
    if (movedFrom[i] <= end)
      delta = std::min(delta, end - movedFrom[i]);
  }
  // Made from the starting times for the whole set, so repeated motions do not add up.
  std::vector<double> times;
  for (double from : movedFrom)
    times.push_back(from + delta);
  timeline.getHistory().perform(std::make_unique<show::edit::MoveKeys>(movedKeys, times));
}

void PropertyTrack::onDragEnded(UI::Widget&, const kesh::Vector2&) {
  if (timeline.banding)
    timeline.endBand();
  // `draggedKey` is set just on the paths that opened a group, so it tells whether there is one to
  // close. It is cleared after that, which leaves later motions without effect.
  if (draggedKey)
    timeline.getHistory().endGroup(timeline.getHistorySelection());
  draggedKey = nullptr;
  movedKeys.clear();
  movedFrom.clear();
}

}  // namespace tovel::editor
