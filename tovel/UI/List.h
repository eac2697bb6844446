#pragma once

#include <tovel/UI/Widget.h>

#include <vector>

namespace tovel::UI {

class Item;
class Scroller;

// A scrollable column of items with one selected item, drawn in a well.
// Items are stacked from the top edge downwards, starting at the offset
// (the index of the first item shown). A vertical scroller child along the
// right edge, over the items, appears while not every item fits.
//
// Input: a left press selects the item under the cursor; Up, Down, Home
// and End move the selection (scrolling it into view as the first item
// shown); the wheel and the scroller move the offset.
class List : public Widget {
public:
  // Default widget size; the container sets the area.
  List();
  // Deletes the items.
  ~List() override;

  void draw() const override;

  // Takes ownership and appends; an item already in the list (or null) is
  // ignored.
  void addItem(Item* item);
  // Deletes every item, last first. The offset returns to 0; the selection
  // index is kept.
  void destroyItems();
  // Null when the index is out of range.
  Item* getItem(unsigned index) const;
  unsigned getItemCount() const { return unsigned(items.size()); }

  unsigned getSelection() const { return selection; }
  // Nothing without items. Clamps to the last item, scrolls the selected
  // item to the top when it is not wholly shown, and emits
  // selectionChangedSignal, also when the selection did not change.
  void setSelection(unsigned newSelection);
  unsigned getOffset() const { return offset; }
  // How many items from the offset on fit in the area.
  unsigned getVisibleCount() const;
  Scroller& getScroller() const { return *scroller; }

  kesh::Signal1<void, List&>& getSelectionChangedSignal() { return selectionChangedSignal; }

private:
  void setOffset(unsigned newOffset);
  bool isItemVisible(unsigned index) const;
  void updateScroller();
  void onAreaChanged(Widget& widget);
  void onButtonClicked(Widget& widget, const kesh::Vector2& position, unsigned button, bool clicked);
  void onKeyPressed(Widget& widget, GL::Key key, bool pressed);
  void onWheelTurned(Widget& widget, int wheelOffset);
  void onScrollerChanged(Scroller& scroller);

  kesh::Signal1<void, List&> selectionChangedSignal;
  std::vector<Item*> items;
  unsigned offset = 0;
  unsigned selection = 0;
  Scroller* scroller = nullptr;
  // Set while the list itself moves the scroller, whose own change signal
  // must not move the offset back.
  bool updatingScroller = false;
};

}  // namespace tovel::UI
