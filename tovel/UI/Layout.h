#pragma once

#include <tovel/UI/Widget.h>

#include <kesh/Ptr.h>

#include <map>

namespace tovel::UI {

// Arranges its children in a column (VERTICAL: the first child at the top,
// each next one below) or a row (HORIZONTAL: the first child at the RIGHT
// end, each next one to its left), with a border of borderSize pixels
// around and between them. A child keeps a fixed extent along the layout
// (its entry in the child sizes); children whose size is 0 share the space
// left equally. Across the layout every child is as wide (column) or as
// high (row) as the layout minus two borders.
//
// A child's size entry starts as its own height (column) or width (row)
// when it is added. setChildSize and setBorderSize only store; call
// update() to re-arrange. A layout that is not expanding re-arranges
// whenever its area is set; an expanding one instead takes its parent's
// whole area (0, 0, parent size) whenever the parent's area is set, and at
// once when it is added.
//
// It draws only its children: no background, no clipping.
class Layout : public Widget {
public:
  Layout(Orientation orientation, bool expanding);
  ~Layout() override;

  void setBorderSize(float newSize) { borderSize = newSize; }
  float getBorderSize() const { return borderSize; }
  // Ignored for widgets that are not children of this layout.
  void setChildSize(Widget& child, float size);
  // 0 for widgets that are not children.
  float getChildSize(Widget& child) const;
  Orientation getOrientation() const { return orientation; }
  bool isExpanding() const { return expanding; }

  // Re-arranges the children now; each gets areaChangedSignal.
  void update();

protected:
  void addedChild(Widget& child) override;
  void removedChild(Widget& child) override;
  void addedToParent(Widget& newParent) override;
  void removedFromParent(Widget& oldParent) override;

private:
  void onParentAreaChanged(Widget& parent);
  void onAreaChanged(Widget& widget);

  bool expanding;
  std::map<Widget*, float> childSizes;
  float borderSize = 1.f;
  Orientation orientation;
  // The connection to the parent's areaChangedSignal (expanding only).
  kesh::Ptr<kesh::SignalSlot> parentSlot;
};

}  // namespace tovel::UI
