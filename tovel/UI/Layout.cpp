/*
 * Places children one after another from the top or right end, using a stored extent for each.
 * Adding or removing a child re-arranges at once. Area changes reach update by one of two routes:
 * a fixed layout listens to its own area signal, while an expanding one listens to its parent's,
 * copies the size and then updates.
 */
#include <tovel/UI/Layout.h>

namespace tovel::UI {

Layout::Layout(Orientation orientation, bool expanding) : expanding(expanding), orientation(orientation) {
  // An expanding layout calls update itself after taking its parent's size; connecting here too
  // would arrange the children twice.
  if (!expanding)
    getAreaChangedSignal().connect(this, &Layout::onAreaChanged);
}

Layout::~Layout() {
  // Disconnects from the parent before the widget base goes.
  parentSlot.reset();
}

void Layout::setChildSize(Widget& child, float size) {
  auto it = childSizes.find(&child);
  if (it != childSizes.end())
    it->second = size;
}

float Layout::getChildSize(Widget& child) const {
  auto it = childSizes.find(&child);
  return it != childSizes.end() ? it->second : 0.f;
}

void Layout::update() {
  const float border = borderSize;
  const float width = getArea().size.x;
  const float height = getArea().size.y;

  float fixed = border;
  unsigned sharing = 0;
  for (Widget* child : getChildren()) {
    const float size = getChildSize(*child);
    fixed += size + border;
    if (size == 0.f)
      ++sharing;
  }

  const float along = orientation == VERTICAL ? height : width;
  // With height 100, border 1 and sizes 20, 0 and 0, fixed is 24 and each share is 38; the
  // children start at 79, 40 and 1.
  const float share = sharing > 0 ? (along - fixed) / float(sharing) : 0.f;
  float position = along;
  // Copied: a child's area handler may change this layout's children.
  const List children = getChildren();
  for (Widget* child : children) {
    const float stored = getChildSize(*child);
    const float size = stored == 0.f ? share : stored;
    position -= border + size;
    if (orientation == VERTICAL)
      child->setArea(kesh::Rectangle(border, position, width - 2.f * border, size));
    else
      child->setArea(kesh::Rectangle(position, border, size, height - 2.f * border));
  }
}

void Layout::addedChild(Widget& child) {
  // Stored before update reads it; a child added with extent 0 therefore joins those sharing the
  // space.
  childSizes[&child] = orientation == VERTICAL ? child.getArea().size.y : child.getArea().size.x;
  update();
}

void Layout::removedChild(Widget& child) {
  childSizes.erase(&child);
  update();
}

void Layout::addedToParent(Widget& newParent) {
  if (!expanding)
    return;
  parentSlot = newParent.getAreaChangedSignal().connect(this, &Layout::onParentAreaChanged);
  // The signal reports only later changes, so the parent's present size is taken here.
  onParentAreaChanged(newParent);
}

void Layout::removedFromParent(Widget&) {
  if (expanding)
    parentSlot.reset();
}

void Layout::onParentAreaChanged(Widget& parent) {
  if (!expanding)
    return;
  const kesh::Rectangle& area = parent.getArea();
  setArea(kesh::Rectangle(0.f, 0.f, area.size.x, area.size.y));
  update();
}

void Layout::onAreaChanged(Widget&) {
  update();
}

}  // namespace tovel::UI
