#pragma once

#include <tovel/UI/Widget.h>

namespace tovel::UI {

// A value in [minimum, maximum] chosen with a one-em handle, em × 10 by
// em × 1.5, draggable. The minimum is at the left (horizontal) or at the
// bottom (vertical). The handle's centre follows presses and drags; keys
// and the wheel move by the step size.
class Slider : public Widget {
public:
  Slider();
  ~Slider() override;

  void draw() const override;

  // Stores both bounds; a value now outside them is moved to the nearer
  // bound with valueChangedSignal.
  void setValueRange(float newMinimum, float newMaximum);
  // Clamps and stores without a signal.
  void setValue(float newValue);
  void setStepSize(float newSize) { stepSize = newSize; }
  void setOrientation(Orientation newOrientation) { orientation = newOrientation; }
  float getMinValue() const { return minValue; }
  float getMaxValue() const { return maxValue; }
  float getValue() const { return value; }
  float getStepSize() const { return stepSize; }
  Orientation getOrientation() const { return orientation; }

  kesh::Signal1<void, Slider&>& getValueChangedSignal() { return valueChangedSignal; }

private:
  // Clamps; emits valueChangedSignal when the stored value changed.
  void setValueNotify(float newValue);
  void setValueFromPosition(const kesh::Vector2& position);
  void onKeyPressed(Widget& widget, GL::Key key, bool pressed);
  void onButtonClicked(Widget& widget, const kesh::Vector2& position, unsigned button, bool clicked);
  void onWheelTurned(Widget& widget, int offset);
  void onDragMoved(Widget& widget, const kesh::Vector2& position);

  kesh::Signal1<void, Slider&> valueChangedSignal;
  float minValue = 0.f;
  float maxValue = 1.f;
  float stepSize = 1.f;
  float value = 0.f;
  Orientation orientation = HORIZONTAL;
};

}  // namespace tovel::UI
