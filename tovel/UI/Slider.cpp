/*
 * Lets the user pick a value by moving a handle one em long along a track, with the minimum at the
 * left or at the bottom. Drawing and picking both use the track length less one em, which keeps
 * the handle under the cursor. Keys, wheel, presses and drags go through setValueNotify(), which
 * clamps and signals only a change; setValue() is the silent way in.
 */
#include <tovel/UI/Slider.h>

#include <tovel/UI/Renderer.h>

namespace tovel::UI {

Slider::Slider() {
  const float em = getEm();
  setSize(kesh::Vector2(em * 10.f, em * 1.5f));
  setDraggable(true);
  getKeyPressedSignal().connect(this, &Slider::onKeyPressed);
  getButtonClickedSignal().connect(this, &Slider::onButtonClicked);
  getWheelTurnedSignal().connect(this, &Slider::onWheelTurned);
  getDragMovedSignal().connect(this, &Slider::onDragMoved);
}

Slider::~Slider() = default;

void Slider::draw() const {
  Renderer* renderer = Renderer::get();
  const kesh::Rectangle& area = getGlobalArea();
  if (!renderer || !renderer->pushClipArea(area))
    return;
  const WidgetState state = getState();
  renderer->drawWell(area, state);
  const float em = getEm();
  // An empty range keeps the handle at the minimum end.
  const float t = maxValue == minValue ? 0.f : (value - minValue) / (maxValue - minValue);
  // The handle's start moves over the length less one em, so it stays inside the track: 160 long
  // with em 16 and t = 0.5 gives 72 to 88.
  kesh::Rectangle handle;
  if (orientation == HORIZONTAL)
    handle = kesh::Rectangle(area.position.x + (area.size.x - em) * t, area.position.y, em, area.size.y);
  else
    handle = kesh::Rectangle(area.position.x, area.position.y + (area.size.y - em) * t, area.size.x, em);
  renderer->drawFrame(handle, state);
  Widget::draw();
  renderer->popClipArea();
}

// The bounds are in place before a signal goes out, so a handler reads the new range along with
// the moved value.
void Slider::setValueRange(float newMinimum, float newMaximum) {
  minValue = newMinimum;
  maxValue = newMaximum;
  if (value < minValue)
    setValueNotify(minValue);
  else if (value > maxValue)
    setValueNotify(maxValue);
}

void Slider::setValue(float newValue) {
  if (newValue < minValue)
    newValue = minValue;
  else if (newValue > maxValue)
    newValue = maxValue;
  value = newValue;
}

void Slider::setValueNotify(float newValue) {
  if (newValue < minValue)
    newValue = minValue;
  else if (newValue > maxValue)
    newValue = maxValue;
  // The clamped value is compared, so a step beyond a bound already reached stays silent.
  if (newValue == value)
    return;
  value = newValue;
  valueChangedSignal.emit(*this);
}

// Half an em is subtracted so that the middle of the handle, not its edge, goes to the cursor. On
// a track 160 wide with em 16, a press 80 from the left gives 72 / 144, half the range. A press in
// the first half em gives a negative ratio, which ends at the minimum.
void Slider::setValueFromPosition(const kesh::Vector2& position) {
  const kesh::Rectangle& area = getGlobalArea();
  const float em = getEm();
  float p, length;
  if (orientation == HORIZONTAL) {
    p = position.x - area.position.x - em * 0.5f;
    length = area.size.x - em;
  } else {
    p = position.y - area.position.y - em * 0.5f;
    length = area.size.y - em;
  }
  // A slider no longer than its handle has no travel: the clamp below
  // turns the infinite ratio into a bound, but 0 / 0 must not reach it.
  if (length == 0.f)
    return;
  setValueNotify(minValue + (maxValue - minValue) * (p / length));
}

// Up raises the value because a vertical slider has its minimum at the bottom. Only keys and the
// wheel use stepSize; a value picked by position is not rounded to a step.
void Slider::onKeyPressed(Widget&, GL::Key key, bool pressed) {
  if (!pressed)
    return;
  switch (key) {
    case GL::UP:
    case GL::RIGHT:
      setValueNotify(value + stepSize);
      break;
    case GL::DOWN:
    case GL::LEFT:
      setValueNotify(value - stepSize);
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

// A press anywhere moves the handle there at once. A drag uses the same mapping, so it needs no
// grab offset.
void Slider::onButtonClicked(Widget&, const kesh::Vector2& position, unsigned, bool clicked) {
  if (clicked)
    setValueFromPosition(position);
}

void Slider::onWheelTurned(Widget&, int offset) {
  setValueNotify(value + stepSize * float(offset));
}

void Slider::onDragMoved(Widget&, const kesh::Vector2& position) {
  setValueFromPosition(position);
}

}  // namespace tovel::UI
