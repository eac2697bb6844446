/*
 * Measures and draws the rows of a container, which asks for each row's height, works out its
 * rectangle and passes that back to draw. Sizes and fonts are looked up on every call, so a
 * changed value or font shows in the next measurement. Both draw methods return before drawing
 * when there is no renderer or the clip area is refused, so a pop always matches a successful
 * push.
 */
#include <tovel/UI/Item.h>

#include <tovel/GL/Renderer.h>
#include <tovel/UI/Renderer.h>
#include <tovel/UI/Widget.h>
#include <tovel/render/Font.h>

#include <algorithm>

namespace tovel::UI {

Item::Item(const std::string& value, unsigned ID) : value(value), ID(ID) {}

Item::~Item() = default;

bool Item::operator<(const Item& other) const {
  // Plain char may be signed, which would put byte 0xE9 (233) before 'z' (122) instead of after
  // it.
  return std::lexicographical_compare(value.begin(), value.end(), other.value.begin(), other.value.end(),
                                      [](char a, char b) { return (unsigned char)a < (unsigned char)b; });
}

float Item::getWidth() const {
  const float em = Widget::getEm();
  Renderer* renderer = Renderer::get();
  const float width = value.empty() || !renderer ? em * 3.f : renderer->getTextWidth(value);
  // With em 16, a value 50 pixels wide gives 82 and an empty one 80.
  return em * 2.f + width;
}

float Item::getHeight() const {
  Renderer* renderer = Renderer::get();
  return renderer ? renderer->getCurrentFont().getHeight() * 1.5f : 0.f;
}

unsigned Item::getID() const {
  return ID;
}

std::string Item::asString() const {
  return value;
}

void Item::setStringValue(const std::string& newValue) {
  value = newValue;
}

void Item::draw(const kesh::Rectangle& area, bool selected) const {
  Renderer* renderer = Renderer::get();
  if (!renderer || !renderer->pushClipArea(area))
    return;
  if (selected) {
    if (GL::Renderer* immediate = GL::Renderer::get()) {
      // The fill must precede the text, which it would otherwise cover.
      immediate->setColor(kesh::ColorRGBA(renderer->getSelectionColor(), 1.f));
      immediate->fillRectangle(area);
    }
  }
  const float em = Widget::getEm();
  // Insets the text by half an em on both the left and the right.
  const kesh::Rectangle textArea(area.position.x + em * 0.5f, area.position.y, area.size.x - em, area.size.y);
  renderer->drawText(textArea, value, Alignment(LEFT_ALIGNED, CENTERED_ON_Y), selected);
  renderer->popClipArea();
}

SeparatorItem::SeparatorItem() = default;

float SeparatorItem::getWidth() const {
  return Widget::getEm() * 3.f;
}

float SeparatorItem::getHeight() const {
  return Widget::getEm() * 0.5f;
}

void SeparatorItem::draw(const kesh::Rectangle& area, bool) const {
  Renderer* renderer = Renderer::get();
  if (!renderer || !renderer->pushClipArea(area))
    return;
  if (GL::Renderer* immediate = GL::Renderer::get()) {
    immediate->setColor(kesh::ColorRGBA(0.f, 0.f, 0.f, 1.f));
    const float y = area.position.y + area.size.y * 0.5f;
    immediate->drawLine(kesh::Vector2(area.position.x, y), kesh::Vector2(area.position.x + area.size.x, y));
  }
  renderer->popClipArea();
}

}  // namespace tovel::UI
