/*
 * Rectangle arithmetic and the clip stack built on it. The operations first bring their inputs to
 * non-negative extents, so position is the low corner and position plus size the high one.
 * RectClipStack relies on clipBy to intersect a new area with the running total, so its top entry
 * alone describes the whole nesting.
 */
#include <kesh/Rectangle.h>

#include <kesh/Exception.h>

#include <algorithm>

namespace kesh {

Rectangle Rectangle::normalized() const {
  Rectangle r = *this;
  // The corner moves along with the sign: x 10 with width -4 becomes x 6 with width 4.
  if (r.size.x < 0) {
    r.position.x += r.size.x;
    r.size.x = -r.size.x;
  }
  if (r.size.y < 0) {
    r.position.y += r.size.y;
    r.size.y = -r.size.y;
  }
  return r;
}

bool Rectangle::contains(const Vector2& point) const {
  Rectangle r = normalized();
  return point.x >= r.position.x && point.x <= r.position.x + r.size.x &&
         point.y >= r.position.y && point.y <= r.position.y + r.size.y;
}

bool Rectangle::clipBy(const Rectangle& other) {
  Rectangle a = normalized(), b = other.normalized();
  float ax1 = a.position.x + a.size.x, ay1 = a.position.y + a.size.y;
  float bx1 = b.position.x + b.size.x, by1 = b.position.y + b.size.y;
  // Strict comparisons let touching edges through: spans 0 to 10 and 10 to 20 give x0 = x1 = 10,
  // width 0.
  if (a.position.x > bx1 || ax1 < b.position.x || a.position.y > by1 || ay1 < b.position.y)
    return false;
  float x0 = std::max(a.position.x, b.position.x), y0 = std::max(a.position.y, b.position.y);
  float x1 = std::min(ax1, bx1), y1 = std::min(ay1, by1);
  *this = Rectangle(x0, y0, x1 - x0, y1 - y0);
  return true;
}

void Rectangle::envelop(const Rectangle& other) {
  Rectangle a = normalized(), b = other.normalized();
  float x0 = std::min(a.position.x, b.position.x), y0 = std::min(a.position.y, b.position.y);
  float x1 = std::max(a.position.x + a.size.x, b.position.x + b.size.x);
  float y1 = std::max(a.position.y + a.size.y, b.position.y + b.size.y);
  *this = Rectangle(x0, y0, x1 - x0, y1 - y0);
}

bool RectClipStack::push(const Rectangle& area) {
  if (entries.empty()) {
    entries.push_back({area, area});
    return true;
  }
  Rectangle total = area;
  // Clips a copy, so a miss leaves the stack as it was and needs no matching pop.
  if (!total.clipBy(entries.back().total))
    return false;
  entries.push_back({area, total});
  return true;
}

void RectClipStack::pop() {
  if (entries.empty())
    throw Exception("Cannot pop empty scissor area clip stack");
  entries.pop_back();
}

}  // namespace kesh
