/*
 * Shows the value of one menu item as a button and turns a press or Enter into an opened menu. The
 * items live in the menu alone; the popup keeps just an index and looks the item up again at every
 * draw. A choice comes back through the menu's signal, is stored and then goes out under the
 * popup's own signal.
 */
#include <tovel/UI/Popup.h>

#include <tovel/UI/Item.h>
#include <tovel/UI/Menu.h>
#include <tovel/UI/Renderer.h>

#include <algorithm>

namespace tovel::UI {

Popup::Popup() : menu(new Menu()) {
  const float em = getEm();
  setSize(kesh::Vector2(em * 10.f, em * 2.f));
  menu->getItemSelectedSignal().connect(this, &Popup::onItemSelected);
  getButtonClickedSignal().connect(this, &Popup::onButtonClicked);
  getKeyPressedSignal().connect(this, &Popup::onKeyPressed);
}

Popup::~Popup() = default;

void Popup::draw() const {
  Renderer* renderer = Renderer::get();
  const kesh::Rectangle& area = getGlobalArea();
  if (!renderer || !renderer->pushClipArea(area))
    return;
  renderer->drawFrame(area, getState());
  if (const Item* item = menu->getItem(selection)) {
    const float em = getEm();
    // Leaves half an em free on both sides: with em 16 and a width of 160 the text area runs from
    // 8 to 152.
    const kesh::Rectangle textArea(area.position.x + em * 0.5f, area.position.y, area.size.x - em, area.size.y);
    renderer->drawText(textArea, item->asString(), Alignment(LEFT_ALIGNED, CENTERED_ON_Y), false);
  }
  Widget::draw();
  renderer->popClipArea();
}

void Popup::addItem(const std::string& value) {
  menu->addItem(new Item(value));
}

std::string Popup::getItemValue(unsigned index) const {
  const Item* item = menu->getItem(index);
  return item ? item->asString() : std::string();
}

unsigned Popup::getItemCount() const {
  return menu->getItemCount();
}

void Popup::openMenu() {
  const kesh::Rectangle& area = getGlobalArea();
  const kesh::Vector2& menuSize = menu->getArea().size;
  // The menu is a root, so it is placed by the popup's global position, not its local one.
  menu->setArea(kesh::Rectangle(area.position.x, area.position.y, std::max(area.size.x, menuSize.x), menuSize.y));
  menu->display();
}

void Popup::onButtonClicked(Widget&, const kesh::Vector2&, unsigned, bool clicked) {
  if (clicked)
    openMenu();
}

void Popup::onKeyPressed(Widget&, GL::Key key, bool pressed) {
  if (pressed && key == GL::ENTER)
    openMenu();
}

void Popup::onItemSelected(Menu&, unsigned index) {
  // Stored before the signal, so a handler that asks getSelection() gets the new index.
  selection = index;
  itemSelectedSignal.emit(*this, index);
}

}  // namespace tovel::UI
