#pragma once

#include <tovel/UI/Widget.h>

#include <kesh/Ptr.h>

#include <string>

namespace tovel::UI {

class Menu;

// A drop-down button, em × 10 by em × 2: it shows the value of its
// selected item and, on a press of any mouse button or on Enter, opens its
// menu over itself (the menu's bottom edge on the popup's, at least as
// wide as the popup, growing upwards). A choice in the menu becomes the
// selection and is reported with itemSelectedSignal (popup, index), also
// when it did not change.
//
// The popup owns its menu (a root widget) and deletes it with itself.
// Remove all items through the menu: getMenu().destroyItems().
class Popup : public Widget {
public:
  Popup();
  ~Popup() override;

  void draw() const override;

  // Appends an item with that value and ID 0 to the menu.
  void addItem(const std::string& value);
  // The value of the menu's item at the index; empty when there is none.
  std::string getItemValue(unsigned index) const;
  unsigned getItemCount() const;

  unsigned getSelection() const { return selection; }
  // Stored as given, without a signal; a selection beyond the items shows
  // no text.
  void setSelection(unsigned newSelection) { selection = newSelection; }
  Menu& getMenu() const { return *menu; }

  kesh::Signal2<void, Popup&, unsigned>& getItemSelectedSignal() { return itemSelectedSignal; }

private:
  void openMenu();
  void onButtonClicked(Widget& widget, const kesh::Vector2& position, unsigned button, bool clicked);
  void onKeyPressed(Widget& widget, GL::Key key, bool pressed);
  void onItemSelected(Menu& menu, unsigned index);

  kesh::Signal2<void, Popup&, unsigned> itemSelectedSignal;
  unsigned selection = 0;
  kesh::Ptr<Menu> menu;
};

}  // namespace tovel::UI
