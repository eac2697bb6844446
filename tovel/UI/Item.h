#pragma once

#include <kesh/Rectangle.h>

#include <string>

namespace tovel::UI {

// An entry of a List or a Menu: a text and a number chosen by its creator.
// Items are not widgets; their container owns them, gives each a rectangle
// in window pixels as wide as itself and as tall as the item's getHeight(),
// and asks it to draw itself there.
class Item {
public:
  explicit Item(const std::string& value = "", unsigned ID = 0);
  // Containers delete items through this class.
  virtual ~Item();

  // Byte-wise on unsigned characters; a shorter prefix is less.
  virtual bool operator<(const Item& other) const;
  // em × 2 plus the value's width in the default font (em × 3 when empty).
  virtual float getWidth() const;
  // The widget renderer's current font height × 1.5.
  virtual float getHeight() const;
  virtual unsigned getID() const;
  virtual std::string asString() const;
  virtual void setStringValue(const std::string& newValue);
  // Clipped to the area; a selected item is filled with the renderer's
  // selection colour and its text drawn in the selected-text colour.
  virtual void draw(const kesh::Rectangle& area, bool selected) const;

protected:
  std::string value;
  unsigned ID;
};

// A horizontal black rule across the middle of its rectangle; em × 3 wide
// and em × 0.5 high, empty value, ID 0.
class SeparatorItem : public Item {
public:
  SeparatorItem();

  float getWidth() const override;
  float getHeight() const override;
  void draw(const kesh::Rectangle& area, bool selected) const override;
};

}  // namespace tovel::UI
