#pragma once

#include <tovel/UI/Widget.h>

#include <kesh/Ptr.h>

#include <vector>

namespace tovel::UI {

class Item;

// A floating root widget that shows its items in a raised frame,
// highlights the one under the cursor (or moved to with Up and Down, which
// wrap) and reports the one chosen with itemSelectedSignal (menu, index):
// on Enter, or on a release of any button over an item once the cursor has
// moved or a button was pressed on the menu since display(). So the
// release of the press that opened a menu chooses nothing unless the
// cursor moved in between, wherever the menu was placed: a plain click on
// a popup only opens it. The frame's one-pixel top and bottom edges are no
// item. It sizes itself to its items: as wide as the widest, 2 + the sum
// of their heights high.
//
// Hidden until display(); hides itself after a choice, on Enter, when it
// stops being the active widget and when a drag of it ends outside it. A
// hidden menu takes no keys and no clicks, even while it is still the
// active widget. Never make it a child: it stays a root. Its owner places
// it (setPosition) before display().
class Menu : public Widget {
public:
  // Draggable, hidden, no items.
  Menu();
  // Deletes the items.
  ~Menu() override;

  void draw() const override;

  // Takes ownership and appends, unless already present (or null); then
  // fits the size to the items.
  void addItem(Item* item);
  // Deletes every item, then fits the size (0 wide, 2 high).
  void destroyItems();
  // Highlights the first item, shows the menu, brings it to the front and
  // makes it the active widget.
  void display();
  // Hides the menu without a choice; what is active stays so.
  void close();

  // Null when the index is out of range.
  Item* getItem(unsigned index) const;
  unsigned getItemCount() const { return unsigned(items.size()); }
  // The highlighted item's index; may lie outside the items (−1 after Up
  // on an empty menu).
  int getSelection() const { return selection; }

  // Emitted only with the index of an existing item.
  kesh::Signal2<void, Menu&, unsigned>& getItemSelectedSignal() { return itemSelectedSignal; }

private:
  void fitToItems();
  // The index of the item under a window position, or −1.
  int findItem(const kesh::Vector2& position) const;
  void onCursorMoved(Widget& widget, const kesh::Vector2& position);
  void onButtonClicked(Widget& widget, const kesh::Vector2& position, unsigned button, bool clicked);
  void onKeyPressed(Widget& widget, GL::Key key, bool pressed);
  void onFocusChanged(Widget& widget, bool activated);
  void onDragEnded(Widget& widget, const kesh::Vector2& position);

  std::vector<Item*> items;
  int selection = 0;
  // Whether a release over an item chooses it: set by a motion of the
  // cursor over the menu or a press on it after display().
  bool armed = false;
  kesh::Signal2<void, Menu&, unsigned> itemSelectedSignal;
  // Held so that it goes with the menu's own members: the widget base
  // emits focusChangedSignal (false) from its destructor, when the menu
  // part is gone already.
  kesh::Ptr<kesh::SignalSlot> focusSlot;
};

}  // namespace tovel::UI
