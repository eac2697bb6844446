#pragma once

#include <tovel/UI/Item.h>

namespace test::ui {

// An item of a fixed height, so that list and menu arithmetic does not
// depend on the font.
class TallItem : public tovel::UI::Item {
public:
  TallItem(const std::string& value, float height, unsigned ID = 0) : Item(value, ID), height(height) {}
  float getHeight() const override { return height; }

private:
  float height;
};

}  // namespace test::ui
