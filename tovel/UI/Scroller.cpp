/*
 * Turns a value in a range into a handle on a track, and input on the track back into a value.
 * Keys, presses, the wheel and drags end in setValueNotify(), which clamps and signals only a real
 * change. Handle positions are measured from the minimum end; for a vertical bar that is the top,
 * while window y grows upwards, hence the subtractions from the height. The handle offset divides
 * by the range, so drawing and input first rule out an empty one.
 */
#include <tovel/UI/Scroller.h>

#include <tovel/UI/Renderer.h>

#include <algorithm>

namespace tovel::UI {

Scroller::Scroller(Orientation orientation) : orientation(orientation) {
  const float em = getEm();
  if (orientation == VERTICAL)
    setSize(kesh::Vector2(em * 1.5f, em * 10.f));
  else
    setSize(kesh::Vector2(em * 10.f, em * 1.5f));
  setDraggable(true);
  getKeyPressedSignal().connect(this, &Scroller::onKeyPressed);
  getButtonClickedSignal().connect(this, &Scroller::onButtonClicked);
  getWheelTurnedSignal().connect(this, &Scroller::onWheelTurned);
  getDragBegunSignal().connect(this, &Scroller::onDragBegun);
  getDragMovedSignal().connect(this, &Scroller::onDragMoved);
}

Scroller::~Scroller() = default;

void Scroller::draw() const {
  Renderer* renderer = Renderer::get();
  const kesh::Rectangle& area = getGlobalArea();
  if (!renderer || !renderer->pushClipArea(area))
    return;
  const WidgetState state = getState();
  renderer->drawWell(area, state);
  if (maxValue != minValue) {
    const float offset = getHandleOffset();
    const float size = getHandleSize();
    kesh::Rectangle handle;
    // A rectangle starts at its lower edge, so the size is subtracted too: height 160, offset 40
    // and size 80 put the handle at 40 to 120 above the bottom.
    if (orientation == VERTICAL)
      handle = kesh::Rectangle(area.position.x, area.position.y + area.size.y - offset - size, area.size.x, size);
    else
      handle = kesh::Rectangle(area.position.x + offset, area.position.y, size, area.size.y);
    renderer->drawFrame(handle, state);
  }
  Widget::draw();
  renderer->popClipArea();
}

// Both bounds are stored before the value is checked, so a handler sees the complete new range.
// With value 8, a new range of 0 to 5 moves it to 5 and signals; 0 to 9 leaves it alone silently.
void Scroller::setValueRange(float newMinimum, float newMaximum) {
  minValue = newMinimum;
  maxValue = newMaximum;
  if (value < minValue)
    setValueNotify(minValue);
  else if (value > maxValue)
    setValueNotify(maxValue);
}

void Scroller::setValue(float newValue) {
  if (newValue < minValue)
    newValue = minValue;
  else if (newValue > maxValue)
    newValue = maxValue;
  value = newValue;
}

void Scroller::setPercentage(float newPercentage) {
  percentage = std::clamp(newPercentage, 0.f, 1.f);
}

void Scroller::setValueNotify(float newValue) {
  if (newValue < minValue)
    newValue = minValue;
  else if (newValue > maxValue)
    newValue = maxValue;
  // Compared after clamping, so pushing on against a bound signals nothing.
  if (newValue == value)
    return;
  value = newValue;
  valueChangedSignal.emit(*this);
}

float Scroller::getLength() const {
  return orientation == VERTICAL ? getArea().size.y : getArea().size.x;
}

// With em 16 and a length of 160, a percentage of 0.5 gives 80, while 0.05 would give 8 and is
// raised to 16 so that the handle can still be grabbed.
float Scroller::getHandleSize() const {
  return std::max(getEm(), percentage * getLength());
}

// The distance from the minimum end to the near edge of the handle. The handle's own length is
// taken off the track, so the maximum puts its far edge exactly at the other end: length 160, size
// 80 and a value halfway give 40. The range must not be empty.
float Scroller::getHandleOffset() const {
  return float((value - minValue) / (maxValue - minValue) * (getLength() - getHandleSize()));
}

// The length of the visible part in units of the value. The range covers only what is out of view,
// a share of 1 - percentage of the whole: range 300 at 0.25 means a whole of 400, of which 100 is
// visible.
float Scroller::getPage() const {
  return (maxValue - minValue) * percentage / (1.f - percentage);
}

void Scroller::onKeyPressed(Widget&, GL::Key key, bool pressed) {
  if (!pressed || maxValue == minValue)
    return;
  switch (key) {
    case GL::UP:
    case GL::LEFT:
      setValueNotify(value - getPage());
      break;
    case GL::DOWN:
    case GL::RIGHT:
      setValueNotify(value + getPage());
      break;
    case GL::HOME:
      setValueNotify(minValue);
      break;
    case GL::END:
      setValueNotify(maxValue);
      break;
    default:
      break;
  }
}

// A press on the minimum side of the handle goes back a page, one on the other side goes on a
// page. On the handle newValue stays equal to value, so nothing is signalled and the press is left
// to dragging.
void Scroller::onButtonClicked(Widget&, const kesh::Vector2& position, unsigned, bool clicked) {
  if (!clicked || maxValue == minValue)
    return;
  const kesh::Rectangle& global = getGlobalArea();
  const float offset = getHandleOffset();
  const float size = getHandleSize();
  float newValue = value;
  if (orientation == VERTICAL) {
    const float height = getArea().size.y;
    const float y = position.y - global.position.y;
    if (y > height - offset)
      newValue = value - getPage();
    else if (y <= height - offset - size)
      newValue = value + getPage();
  } else {
    const float x = position.x - global.position.x;
    if (x < offset)
      newValue = value - getPage();
    else if (x >= offset + size)
      newValue = value + getPage();
  }
  setValueNotify(newValue);
}

void Scroller::onWheelTurned(Widget&, int offset) {
  if (maxValue == minValue)
    return;
  // A positive offset moves towards the maximum, by one page for each unit.
  setValueNotify(value + getPage() * float(offset));
}

// Only a drag that starts on the handle goes on; elsewhere it is cancelled, so a press beside the
// handle does no more than page. grabOffset keeps the distance from the handle's near edge to the
// cursor, so the handle does not jump on the first motion: height 160, offset 40 and y = 100 give
// 20.
void Scroller::onDragBegun(Widget&, const kesh::Vector2& position) {
  if (maxValue == minValue)
    return;
  const kesh::Rectangle& global = getGlobalArea();
  const float offset = getHandleOffset();
  const float size = getHandleSize();
  if (orientation == VERTICAL) {
    const float height = getArea().size.y;
    const float y = position.y - global.position.y;
    if (height - offset >= y && y > height - offset - size) {
      grabOffset = height - y - offset;
      return;
    }
  } else {
    const float x = position.x - global.position.x;
    if (offset <= x && x < offset + size) {
      grabOffset = x - offset;
      return;
    }
  }
  cancelDragging();
}

// The reverse of getHandleOffset(): g is the wanted offset of the handle, and its share of the
// travel is the share of the range. With a travel of 80, g = 60 gives three quarters of the range.
// Motion past either end is clamped by setValueNotify().
void Scroller::onDragMoved(Widget&, const kesh::Vector2& position) {
  if (maxValue == minValue)
    return;
  const kesh::Rectangle& global = getGlobalArea();
  float g;
  if (orientation == VERTICAL)
    g = getArea().size.y - (position.y - global.position.y) - grabOffset;
  else
    g = position.x - global.position.x - grabOffset;
  const float travel = getLength() - getHandleSize();
  // A handle as long as the bar has no travel; there is nothing to drag.
  if (travel <= 0.f)
    return;
  setValueNotify(minValue + (maxValue - minValue) * (g / travel));
}

}  // namespace tovel::UI
