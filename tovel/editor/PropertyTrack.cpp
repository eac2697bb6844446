#include <tovel/editor/PropertyTrack.h>

#include <tovel/editor/KeyChords.h>
#include <tovel/editor/PropertyTrackDriver.h>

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

PropertyTrack::PropertyTrack(Timeline& timeline, Property& property) : timeline(timeline), property(property) {
  setSize(kesh::Vector2(2 * em(), 2 * em()));
  setDraggable(true);
  getDragBegunSignal().connect(this, &PropertyTrack::onDragBegun);
  getDragMovedSignal().connect(this, &PropertyTrack::onDragMoved);
  getDragEndedSignal().connect(this, &PropertyTrack::onDragEnded);
  getButtonClickedSignal().connect(this, &PropertyTrack::onClicked);
}

PropertyTrack::~PropertyTrack() = default;

void PropertyTrack::openDriverPanel(const kesh::Vector2& position) {
  if (!property.canBeDriven())
    return;
  if (!driverPanel)
    driverPanel = new DriverPanel(property, timeline.getHistory());
  driverPanel->display(position);
}

float PropertyTrack::getKeyOffset(std::size_t index) const {
  return timeline.getScale() * float(property.getKeyTime(index) - timeline.getViewStart());
}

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
  if (index == property.getKeyCount() || !(getKeyOffset(index) - em() / 2.f <= offset))
    return nullptr;
  return property.getKey(index);
}

PropertyKey* PropertyTrack::getHoveredKey() const {
  GL::Context* context = GL::Context::get();
  return context && UI::Widget::getHovered() == this ? findKey(context->getCursorPosition().x) : nullptr;
}

PropertyKey* PropertyTrack::getPressedKey() const {
  const auto& keys = property.getMadeKeys();
  return std::find(keys.begin(), keys.end(), pressedKey) != keys.end() ? pressedKey : nullptr;
}

void PropertyTrack::onClicked(UI::Widget&, const kesh::Vector2& position, unsigned button, bool pressed) {
  PropertyKey* key = findKey(position.x);
  if (pressed && key)
    pressedKey = key;
  // A right press on a key opens the timeline's key menu instead.
  if (button == 1 && pressed && !key)
    openDriverPanel(position);
  if (button != 0)
    return;
  if (pressed) {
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
  const float left = std::max(area.position.x, well.position.x);
  const float right = std::min(area.position.x + area.size.x, well.position.x + well.size.x);
  if (right <= left)
    return;
  auto xOf = [&](std::size_t index) { return area.position.x + getKeyOffset(index); };
  auto timeOf = [&](float x) { return double((x - area.position.x) / m) + viewStart; };
  constexpr float stepPixels = 2.f;

  gl->setColor(kesh::ColorRGBA(0.1f, 0.2f, 0.8f, 1.f));
  setThinLines();
  if (auto* floats = dynamic_cast<const show::FloatProperty*>(&property)) {
    float low = floats->getKeyValue(0), high = low;
    for (std::size_t i = 1; i < count; i++) {
      const float v = floats->getKeyValue(i);
      low = std::min(low, v);
      high = std::max(high, v);
    }
    auto yOf = [&](double time) {
      float share = high > low ? (floats->getKeyedValue(time) - low) / (high - low) : 0.5f;
      return bottom + height * share;
    };
    kesh::Vector2 last(left, yOf(timeOf(left)));
    for (float x = left + stepPixels;; x += stepPixels) {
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
  std::size_t i = findKeyPast(leftOffset);
  i = i > 0 ? i - 1 : 0;
  while (i + 1 < count) {
    const double from = property.getKeyTime(i), to = property.getKeyTime(i + 1);
    const float x0 = xOf(i), x1 = xOf(i + 1);
    if (x0 > right)
      break;
    if (to <= from || x1 < left) {
      i++;
      continue;
    }
    if (x1 - x0 < stepPixels) {
      gl->drawLine(kesh::Vector2(x0, bottom), kesh::Vector2(x0, bottom + height));
      // The last key within the step starts the next pair.
      const std::size_t next = findKeyPast(x0 - area.position.x + stepPixels);
      i = std::max(i + 1, next - 1);
      continue;
    }
    const Interpolation mode = property.getKeyInterpolation(i);
    kesh::Vector2 last(x0, bottom);
    for (float x = x0 + stepPixels;; x += stepPixels) {
      x = std::min(x, x1);
      float share = x >= x1 ? 1.f : show::shapeInterpolation(mode, (x - x0) / (x1 - x0));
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
  kesh::Rectangle well(area.position.x - m * float(viewStart), area.position.y,
                       m * float(property.getEffect().getDuration()), area.size.y);
  // The name stands in the timeline's name column, not under the keys.
  ui->drawWell(well, getState());
  drawCurve(well);
  GL::Renderer* gl = GL::Renderer::get();
  const bool names = dynamic_cast<const show::StringProperty*>(&property) != nullptr;
  const std::size_t count = property.getKeyCount();
  const float half = em() / 2.f, width = area.size.x;
  // Selected keys are handles: a key without one is not selected.
  const bool anySelected = !timeline.getSelectionPointers().empty() && property.hasHandles();
  std::unordered_set<const PropertyKey*> selected;
  if (anySelected)
    selected.insert(timeline.getSelectionPointers().begin(), timeline.getSelectionPointers().end());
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
  std::size_t i = findKeyPast(-half - kBandGap);
  while (i < count) {
    const float from = getKeyOffset(i);
    if (from - half > width)
      break;
    const std::size_t first = i;
    float to = from;
    while (to <= width + half) {
      const std::size_t past = findKeyPast(to + kBandGap);
      if (past - 1 <= i)
        break;
      i = past - 1;
      to = getKeyOffset(i);
    }
    const std::size_t last = i;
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
        if (open && x - fillTo > kBandGap) {
          fill(fillFrom, fillTo);
          open = false;
        }
        if (!open)
          fillFrom = x;
        fillTo = x;
        open = true;
      }
      if (open)
        fill(fillFrom, fillTo);
    }
    // Names and words: a key alone has its first line, from the key up
    // to the next.
    if (names && first == last) {
      const float x = area.position.x + from + half + 2.f;
      const float end = i + 1 < count ? area.position.x + getKeyOffset(i + 1) - half : area.position.x + width;
      if (end - x > em()) {
        const std::string text = property.getKeyValueText(i);
        if (!text.empty() && ui->pushClipArea(kesh::Rectangle(x, area.position.y, end - x, area.size.y))) {
          ui->drawText(kesh::Rectangle(x, area.position.y, end - x, area.size.y), text.substr(0, text.find('\n')),
                       UI::Alignment(UI::LEFT_ALIGNED));
          ui->popClipArea();
        }
      }
    }
    i = last + 1;
  }
  if (property.isDriven()) {
    // At the right end, over the keys there: which input it follows.
    const std::string text = std::string("follows ") + show::getDriverInputLabel(property.getDriver().input);
    const kesh::Rectangle label(area.position.x, area.position.y, area.size.x - half, area.size.y);
    ui->drawText(label, text, UI::Alignment(UI::RIGHT_ALIGNED));
  }
  ui->popClipArea();
}

void PropertyTrack::onDragBegun(UI::Widget&, const kesh::Vector2& position) {
  dragging = true;
  timeline.keyDragBegun();
  movedKeys.clear();
  movedFrom.clear();
  // Where the button went down, not where the first motion arrived.
  const float m = timeline.getScale();
  const double viewStart = timeline.getViewStart();
  const float x = pressPosition.x - getGlobalArea().position.x;
  const auto& keys = property.getMadeKeys();
  if (pressKey && std::find(keys.begin(), keys.end(), pressKey) != keys.end()) {
    // A key a Ctrl+press took out of the selection stays where it is.
    if (!timeline.isKeySelected(pressKey)) {
      cancelDragging();
      return;
    }
    draggedKey = pressKey;
    draggedFrom = pressKey->getTime();
    std::vector<PropertyKey*> selected = timeline.getSelectedKeys();
    if (selected.size() > 1) {
      // In track order: keys of one moment keep their order as they move.
      std::stable_sort(selected.begin(), selected.end(), [](const PropertyKey* a, const PropertyKey* b) {
        if (&a->getProperty() != &b->getProperty())
          return std::less<const Property*>()(&a->getProperty(), &b->getProperty());
        return a->getProperty().indexOf(*a) < b->getProperty().indexOf(*b);
      });
      movedKeys = selected;
      for (const PropertyKey* key : movedKeys)
        movedFrom.push_back(key->getTime());
    }
    timeline.getHistory().beginGroup(timeline.getHistorySelection());
    onDragMoved(*this, position);
    return;
  }
  if (const unsigned modifiers = getHeldModifiers(); modifiers & CONTROL) {
    timeline.beginBand(pressPosition, (modifiers & SHIFT) != 0);
    timeline.moveBand(position);
    return;
  }
  double t = x / m + viewStart;
  if (t <= property.getEffect().getDuration()) {
    t = std::clamp(timeline.snap(t), 0.0, property.getEffect().getDuration());
    // Made and dragged: one step.
    timeline.getHistory().beginGroup(timeline.getHistorySelection());
    auto command = std::make_unique<show::edit::CreateKey>(property, t, std::string());
    show::edit::CreateKey& made = *command;
    timeline.getHistory().perform(std::move(command));
    draggedKey = made.getKey();
    draggedFrom = draggedKey->getTime();
    timeline.selectKeys({draggedKey});
    onDragMoved(*this, position);
  } else {
    cancelDragging();
  }
}

void PropertyTrack::onDragMoved(UI::Widget&, const kesh::Vector2& position) {
  if (timeline.isBanding()) {
    timeline.moveBand(position);
    return;
  }
  if (!draggedKey)
    return;
  float m = timeline.getScale();
  double t = std::min(property.getEffect().getDuration(),
                      double((position.x - getGlobalArea().position.x) / m) + timeline.getViewStart());
  t = timeline.snap(t);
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
    if (movedFrom[i] <= end)
      delta = std::min(delta, end - movedFrom[i]);
  }
  std::vector<double> times;
  for (double from : movedFrom)
    times.push_back(from + delta);
  timeline.getHistory().perform(std::make_unique<show::edit::MoveKeys>(movedKeys, times));
}

void PropertyTrack::onDragEnded(UI::Widget&, const kesh::Vector2&) {
  if (timeline.isBanding())
    timeline.endBand();
  if (draggedKey)
    timeline.getHistory().endGroup(timeline.getHistorySelection());
  draggedKey = nullptr;
  movedKeys.clear();
  movedFrom.clear();
}

}  // namespace tovel::editor
