/*
 * Shows a window onto a column of owned items, beginning at the offset and running down until the
 * area is full. Keys and clicks change the selection, which moves the offset only when the
 * selected item is out of view; the wheel and the scroller change the offset alone. Offset changes
 * pass through setOffset, which clamps and then brings the scroller up to date. The scroller
 * reports back by signal, so a flag separates the user's moves from the list's own.
 */
#include <tovel/UI/List.h>

#include <tovel/UI/Item.h>
#include <tovel/UI/Renderer.h>
#include <tovel/UI/Scroller.h>

#include <algorithm>

namespace tovel::UI {

List::List() {
  // Created before anything else because the area handler and updateScroller use it without a null
  // test.
  scroller = new Scroller(VERTICAL);
  getAreaChangedSignal().connect(this, &List::onAreaChanged);
  getButtonClickedSignal().connect(this, &List::onButtonClicked);
  getKeyPressedSignal().connect(this, &List::onKeyPressed);
  getWheelTurnedSignal().connect(this, &List::onWheelTurned);
  scroller->getValueChangedSignal().connect(this, &List::onScrollerChanged);
  addChild(*scroller);
  onAreaChanged(*this);
}

List::~List() {
  // Emptying the list also hides the scroller, so this has to run while that child still exists.
  destroyItems();
}

void List::draw() const {
  Renderer* renderer = Renderer::get();
  const kesh::Rectangle& area = getGlobalArea();
  if (!renderer || !renderer->pushClipArea(area))
    return;
  renderer->drawWell(area, getState());
  // Stacked from the top edge down; an item partly below the area is
  // drawn and cut by the clip area.
  float y = area.size.y;
  for (std::size_t i = offset; i < items.size(); ++i) {
    const float height = items[i]->getHeight();
    if (y + height < 0.f)
      break;
    y -= height;
    items[i]->draw(kesh::Rectangle(area.position.x, area.position.y + y, area.size.x, height), i == selection);
  }
  Widget::draw();
  renderer->popClipArea();
}

void List::addItem(Item* item) {
  // The same pointer held twice would be deleted twice by destroyItems.
  if (!item || std::find(items.begin(), items.end(), item) != items.end())
    return;
  items.push_back(item);
  updateScroller();
}

void List::destroyItems() {
  while (!items.empty()) {
    delete items.back();
    items.pop_back();
  }
  // An offset past the items would show nothing once new ones arrive.
  offset = 0;
  updateScroller();
}

Item* List::getItem(unsigned index) const {
  return index < items.size() ? items[index] : nullptr;
}

void List::setSelection(unsigned newSelection) {
  if (items.empty())
    return;
  selection = std::min(newSelection, unsigned(items.size() - 1));
  // Scrolling comes before the signal, so receivers already see the new offset.
  if (!isItemVisible(selection))
    setOffset(selection);
  selectionChangedSignal.emit(*this);
}

unsigned List::getVisibleCount() const {
  float remaining = getArea().size.y;
  unsigned count = 0;
  for (std::size_t i = offset; i < items.size(); ++i) {
    // Only whole items count: with height 100 and items of 30, the rest goes 70, 40, 10, -20 and
    // the count is 3.
    remaining -= items[i]->getHeight();
    if (remaining < 0.f)
      break;
    ++count;
  }
  return count;
}

void List::setOffset(unsigned newOffset) {
  if (items.empty())
    return;
  offset = std::min(newOffset, unsigned(items.size() - 1));
  updateScroller();
}

bool List::isItemVisible(unsigned index) const {
  if (index < offset)
    return false;
  // The item at the offset counts as visible even when taller than the
  // area.
  const float height = getArea().size.y;
  // The index must be valid here; setSelection clamps it first. With height 100, items of 30 and
  // offset 2, item 4 sums to 90 and is visible, while item 5 sums to 120 and is not.
  float sum = items[index]->getHeight();
  for (unsigned j = offset; j < index; ++j) {
    sum += items[j]->getHeight();
    if (sum >= height)
      return false;
  }
  return true;
}

void List::updateScroller() {
  const unsigned visible = getVisibleCount();
  // The count starts at the offset, so a list scrolled past its first item keeps its scroller and
  // can be scrolled back.
  if (items.empty() || visible >= items.size()) {
    scroller->setVisible(false);
    return;
  }
  scroller->setVisible(true);
  updatingScroller = true;
  // The range first: a value set under the old, smaller range would be
  // clamped to it.
  scroller->setValueRange(0.f, float(items.size() - 1));
  scroller->setValue(float(offset));
  updatingScroller = false;
  // The visible share of the items: 3 of 12 gives 0.25.
  scroller->setPercentage(float(visible) / float(items.size()));
}

void List::onAreaChanged(Widget&) {
  const kesh::Rectangle& area = getArea();
  const float width = scroller->getArea().size.x;
  // Child areas are relative to the list: in a list 200 wide, a scroller 16 wide sits at x 184.
  scroller->setArea(kesh::Rectangle(area.size.x - width, 0.f, width, area.size.y));
  updateScroller();
}

void List::onButtonClicked(Widget&, const kesh::Vector2& position, unsigned button, bool clicked) {
  if (!clicked || button != 0)
    return;
  const float localY = position.y - getGlobalArea().position.y;
  float remaining = getArea().size.y;
  for (unsigned i = offset; i < items.size(); ++i) {
    const float below = remaining - items[i]->getHeight();
    // An item cut off by the bottom edge is drawn but cannot be picked by a click.
    if (below < 0.f)
      return;
    // With height 100 and items of 30, a press at 50 passes the first item, whose bottom is at 70,
    // and selects the second, whose bottom is at 40.
    if (below <= localY) {
      setSelection(i);
      return;
    }
    remaining = below;
  }
}

void List::onKeyPressed(Widget&, GL::Key key, bool pressed) {
  if (!pressed)
    return;
  switch (key) {
    case GL::UP:
      if (selection > 0)
        setSelection(selection - 1);
      break;
    case GL::DOWN:
      // Past the last item setSelection clamps, and still emits its signal.
      setSelection(selection + 1);
      break;
    case GL::HOME:
      setSelection(0);
      break;
    case GL::END:
      if (!items.empty())
        setSelection(unsigned(items.size() - 1));
      break;
    default:
      break;
  }
}

void List::onWheelTurned(Widget&, int wheelOffset) {
  if (items.empty())
    return;
  // Signed and wide, so offset 0 turned by -1 gives -1 and is ignored; unsigned arithmetic would
  // wrap and jump to the last item.
  const long long target = (long long)offset + wheelOffset;
  if (target >= 0)
    setOffset(unsigned(target));
}

void List::onScrollerChanged(Scroller& changed) {
  // The fraction is dropped, so a scroller value of 3.9 shows item 3 first.
  if (!updatingScroller)
    setOffset(unsigned(changed.getValue()));
}

}  // namespace tovel::UI
