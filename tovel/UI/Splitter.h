#pragma once

#include <tovel/UI/Widget.h>

namespace tovel::UI {

// A thin raised strip between two parts of a layout that the user drags
// to share the room between them. It only draws itself and reports the
// drag (the widget's drag signals, with window positions); the owner
// resizes what it divides. HORIZONTAL lies across a column (dragged up
// and down), VERTICAL stands in a row. Half an em thick.
class Splitter : public Widget {
public:
  explicit Splitter(Orientation orientation = HORIZONTAL);

  void draw() const override;
  Orientation getOrientation() const { return orientation; }

private:
  Orientation orientation;
};

}  // namespace tovel::UI
