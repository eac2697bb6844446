#pragma once

#include <tovel/UI/Entry.h>

#include <kesh/Ptr.h>
#include <kesh/Signal.h>

#include <string>

namespace tovel::UI {

// An entry for one number, with two arrows at its right end, the upper
// one a step up and the lower one a step down. Typing shows what is typed;
// Enter takes it when it reads as a number (clamped to the range), else
// the field shows its value again. Up and Down, while the field has the
// keyboard, step as the arrows do. Leaving the field without Enter puts
// the value back. valueChangedSignal tells every change the user made
// (Enter or a step), never one made with setValue.
//
// The value shows with `decimals` figures after the point; a step lands
// on the next multiple of the step size, so that 1.03 stepped by 0.1 gives
// 1.1, not 1.13.
class NumberField : public Entry {
public:
  explicit NumberField(double value = 0.0, double step = 1.0, int decimals = 2);

  void draw() const override;

  double getValue() const { return value; }
  // Stores the value, clamped, without a signal; the text follows unless
  // the user typed into it since the last Enter, step or change of focus.
  void setValue(double newValue);
  void setRange(double newMinimum, double newMaximum);
  double getMinimum() const { return minimum; }
  double getMaximum() const { return maximum; }
  void setStepSize(double newStep) { step = newStep; }
  double getStepSize() const { return step; }
  // One step up (direction > 0) or down, as the arrows and the keys do,
  // with valueChangedSignal when the value moved.
  void stepValue(int direction);
  // The arrows' window rectangles: the right end, an em and a half wide,
  // halved across.
  kesh::Rectangle getUpArea() const;
  kesh::Rectangle getDownArea() const;

  kesh::Signal1<void, NumberField&>& getValueChangedSignal() { return valueChangedSignal; }

private:
  void showValue();
  // Takes the typed text; false (and the value shown again) when it is no
  // number.
  bool takeText();
  void changeTo(double newValue);
  void onClicked(Widget& widget, const kesh::Vector2& position, unsigned button, bool pressed);
  void onKey(Widget& widget, GL::Key key, bool pressed);
  void onFocus(Widget& widget, bool activated);

  kesh::Signal1<void, NumberField&> valueChangedSignal;
  // What is shown was typed, not set.
  bool typed = false;
  double value;
  double step;
  int decimals;
  double minimum;
  double maximum;
  // Goes with the field's own members: the widget base tells the focus
  // lost from its destructor, when this part is gone.
  kesh::Ptr<kesh::SignalSlot> ownFocusSlot;
};

}  // namespace tovel::UI
