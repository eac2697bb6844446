/*
 * Runs a popup column of owned items that stays hidden until display is called. The cursor and the
 * arrow keys move one shared selection, and a button release or Enter reports it through
 * itemSelectedSignal and hides the menu. Losing focus, or a drag ending outside, hides it without
 * a choice. Its size follows its items and is recomputed whenever they are added or destroyed.
 */
#include <tovel/UI/Menu.h>

#include <tovel/UI/Item.h>
#include <tovel/UI/Renderer.h>

#include <algorithm>

namespace tovel::UI {

Menu::Menu() {
  setDraggable(true);
  setVisible(false);
  getCursorMovedSignal().connect(this, &Menu::onCursorMoved);
  getButtonClickedSignal().connect(this, &Menu::onButtonClicked);
  getKeyPressedSignal().connect(this, &Menu::onKeyPressed);
  focusSlot = getFocusChangedSignal().connect(this, &Menu::onFocusChanged);
  getDragEndedSignal().connect(this, &Menu::onDragEnded);
  fitToItems();
}

Menu::~Menu() {
  for (Item* item : items)
    delete item;
}

void Menu::draw() const {
  Renderer* renderer = Renderer::get();
  const kesh::Rectangle& area = getGlobalArea();
  if (!renderer || !renderer->pushClipArea(area))
    return;
  renderer->drawFrame(area, getState());
  // Below the frame's one-pixel top edge, stacked downwards.
  float y = area.size.y - 1.f;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const float height = items[i]->getHeight();
    if (y + height < 0.f)
      break;
    y -= height;
    items[i]->draw(kesh::Rectangle(area.position.x, area.position.y + y, area.size.x, height),
                   int(i) == selection);
  }
  Widget::draw();
  renderer->popClipArea();
}

// Takes ownership. Null is ignored, and so is an item already held, since a repeated pointer would
// be deleted twice.
void Menu::addItem(Item* item) {
  if (!item || std::find(items.begin(), items.end(), item) != items.end())
    return;
  items.push_back(item);
  fitToItems();
}

void Menu::destroyItems() {
  while (!items.empty()) {
    delete items.back();
    items.pop_back();
  }
  fitToItems();
}

void Menu::display() {
  selection = 0;
  // Cleared so that the release of the press that opened the menu chooses nothing; a cursor move
  // or a new press over the menu arms it.
  armed = false;
  setVisible(true);
  bringToFront();
  activate();
}

void Menu::close() {
  setVisible(false);
}

Item* Menu::getItem(unsigned index) const {
  return index < items.size() ? items[index] : nullptr;
}

void Menu::fitToItems() {
  // The extra 2 pixels are the frame's top and bottom edges.
  float width = 0.f, height = 2.f;
  for (const Item* item : items) {
    width = std::max(width, item->getWidth());
    height += item->getHeight();
  }
  setSize(kesh::Vector2(width, height));
}

// Returns the index of the item under a window position, or -1. With two items of 20 the menu is
// 42 high: a local y of 25 finds item 0, whose bottom is at 20, and 10 finds item 1.
int Menu::findItem(const kesh::Vector2& position) const {
  const float localY = position.y - getGlobalArea().position.y;
  float remaining = getArea().size.y - 2.f;
  // The frame's one-pixel top and bottom edges are no item.
  if (localY > remaining || localY < 1.f)
    return -1;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const float below = remaining - items[i]->getHeight();
    if (below < 0.f)
      return -1;
    if (below <= localY)
      return int(i);
    remaining = below;
  }
  return -1;
}

void Menu::onCursorMoved(Widget&, const kesh::Vector2& position) {
  if (!isVisible())
    return;
  armed = true;
  const int index = findItem(position);
  // Off the items the last selection stays, so Enter can still choose it.
  if (index >= 0)
    selection = index;
}

void Menu::onButtonClicked(Widget&, const kesh::Vector2& position, unsigned, bool clicked) {
  if (!isVisible())
    return;
  if (clicked) {
    armed = true;
    return;
  }
  if (!armed)
    return;
  const int index = findItem(position);
  // A release on an edge leaves the menu open.
  if (index < 0)
    return;
  // Receivers run while the menu is still visible; a display() called from one is undone by the
  // hide that follows.
  itemSelectedSignal.emit(*this, unsigned(index));
  setVisible(false);
}

void Menu::onKeyPressed(Widget&, GL::Key key, bool pressed) {
  // A menu closed by a choice or by its owner stays the active widget
  // until another one is activated: it must not choose again.
  if (!pressed || !isVisible())
    return;
  const int count = int(items.size());
  switch (key) {
    case GL::ENTER:
      // Receivers index the items with the choice: without a valid one
      // there is nothing to report.
      if (selection >= 0 && selection < count)
        itemSelectedSignal.emit(*this, unsigned(selection));
      setVisible(false);
      break;
    case GL::UP:
      // Wraps at both ends: with 3 items, Up from 0 gives 2 and Down from 2 gives 0. Without items
      // Up gives -1, which the range test for Enter rejects.
      selection = selection <= 0 ? count - 1 : selection - 1;
      break;
    case GL::DOWN:
      selection = selection >= count - 1 ? 0 : selection + 1;
      break;
    default:
      break;
  }
}

void Menu::onFocusChanged(Widget&, bool activated) {
  // Activating another widget is enough to dismiss the menu.
  if (!activated)
    setVisible(false);
}

void Menu::onDragEnded(Widget&, const kesh::Vector2& position) {
  if (!getGlobalArea().contains(position))
    setVisible(false);
}

}  // namespace tovel::UI
