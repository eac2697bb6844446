#pragma once

#include <tovel/UI/Widget.h>

namespace tovel::UI {

// A scroll bar: the value is the scroll position in [minimum, maximum], the
// percentage (0 to 1) the visible fraction, which sets the handle length
// (at least one em). A page, the change of a press beside the handle, of a
// key or of a wheel notch, is (maximum − minimum) × percentage ÷
// (1 − percentage); callers keep the percentage below 1 while the range is
// not empty. The minimum is at the top (vertical) or at the left
// (horizontal). With an empty range it draws only its track and ignores
// input.
class Scroller : public Widget {
public:
  explicit Scroller(Orientation orientation);
  ~Scroller() override;

  void draw() const override;

  // Stores both bounds; a value now outside them is moved to the nearer
  // bound with valueChangedSignal.
  void setValueRange(float newMinimum, float newMaximum);
  // Clamps and stores without a signal.
  void setValue(float newValue);
  // Clamped to [0, 1]; no signal.
  void setPercentage(float newPercentage);
  float getMinValue() const { return minValue; }
  float getMaxValue() const { return maxValue; }
  float getValue() const { return value; }
  float getPercentage() const { return percentage; }
  Orientation getOrientation() const { return orientation; }

  kesh::Signal1<void, Scroller&>& getValueChangedSignal() { return valueChangedSignal; }

private:
  void setValueNotify(float newValue);
  float getLength() const;
  float getHandleSize() const;
  float getHandleOffset() const;
  float getPage() const;
  void onKeyPressed(Widget& widget, GL::Key key, bool pressed);
  void onButtonClicked(Widget& widget, const kesh::Vector2& position, unsigned button, bool clicked);
  void onWheelTurned(Widget& widget, int offset);
  void onDragBegun(Widget& widget, const kesh::Vector2& position);
  void onDragMoved(Widget& widget, const kesh::Vector2& position);

  kesh::Signal1<void, Scroller&> valueChangedSignal;
  float minValue = 0.f;
  float maxValue = 1.f;
  float value = 0.f;
  float percentage = 0.5f;
  float grabOffset = 0.f;
  Orientation orientation;
};

}  // namespace tovel::UI
