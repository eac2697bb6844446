#pragma once

#include <kesh/Vector.h>

#include <vector>

namespace kesh {

// Width and height may be negative; the operations normalise.
struct Rectangle {
  Vector2 position;
  Vector2 size;

  constexpr Rectangle() = default;
  constexpr Rectangle(float x, float y, float width, float height)
      : position(x, y), size(width, height) {}
  constexpr Rectangle(const Vector2& position, const Vector2& size) : position(position), size(size) {}
  constexpr bool operator==(const Rectangle&) const = default;

  // Edges included.
  bool contains(const Vector2& point) const;
  // Becomes the intersection (touching edges give a zero extent); false
  // and unchanged when the two are apart on either axis.
  bool clipBy(const Rectangle& other);
  // Becomes the smallest rectangle holding both.
  void envelop(const Rectangle& other);
  Rectangle normalized() const;
};

// Nested clip areas: each entry holds the area as pushed and that area
// clipped by everything below it.
class RectClipStack {
public:
  struct Entry {
    Rectangle area;
    Rectangle total;
  };

  // False, and nothing pushed, when the area misses the current total.
  bool push(const Rectangle& area);
  // Throws "Cannot pop empty scissor area clip stack" when empty.
  void pop();
  const Entry& getTop() const { return entries.back(); }
  std::size_t getCount() const { return entries.size(); }
  bool isEmpty() const { return entries.empty(); }

private:
  std::vector<Entry> entries;
};

}  // namespace kesh
