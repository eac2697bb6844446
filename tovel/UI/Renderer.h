#pragma once

#include <tovel/UI/Widget.h>

#include <kesh/Color.h>
#include <kesh/Ptr.h>
#include <kesh/Rectangle.h>
#include <kesh/Ref.h>
#include <kesh/Trackable.h>

#include <string>

namespace tovel::render {
class Font;
}

namespace tovel::UI {

class WidgetInput;

// A fixed underlying type: values read from elsewhere may be out of range
// and are refused when drawing.
enum HorzAlignment : int {
  LEFT_ALIGNED = 0,
  RIGHT_ALIGNED = 1,
  CENTERED_ON_X = 2,
};

enum VertAlignment : int {
  TOP_ALIGNED = 0,
  BOTTOM_ALIGNED = 1,
  CENTERED_ON_Y = 2,
};

// How a line of text is placed in a rectangle.
struct Alignment {
  constexpr Alignment(HorzAlignment horizontal = CENTERED_ON_X, VertAlignment vertical = CENTERED_ON_Y)
      : horizontal(horizontal), vertical(vertical) {}
  HorzAlignment horizontal;
  VertAlignment vertical;
};

// The widget renderer: the one object that gives every widget its look.
// It holds the interface colours and the font, and draws clip areas,
// recessed wells, raised frames and aligned text in window pixels into the
// current canvas. Widgets pass their state; they never pick colours.
//
// em, the unit of every default widget size, is the default font's height.
// Made after the GL context and the immediate renderer and destroyed before
// them, by its owner (tovel::Session); get() is the current one, never
// owning. It owns the widget input: the roots and the interaction state go
// with it.
class Renderer : public kesh::Trackable {
public:
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Builds a renderer on the font named "default" and makes it current.
  // Null, with the failure logged and the current one left as it was,
  // without a context or without the font.
  [[nodiscard]] static kesh::Ptr<Renderer> create();
  // The current renderer, or null.
  static Renderer* get() { return current; }

  // Both throw "Cannot render without a current canvas" when no canvas is
  // current. push: area in window pixels, intersected with the clip area on
  // top; false, and nothing pushed, when they do not meet.
  bool pushClipArea(const kesh::Rectangle& area);
  void popClipArea();

  // A filled rectangle with a one-pixel black outline on its inner edge,
  // shaded by state (0.8 times disabled, 1.2 times active). Nothing for a
  // rectangle less than one pixel wide or high; negative sizes are fine.
  void drawWell(const kesh::Rectangle& area, WidgetState state);
  void drawFrame(const kesh::Rectangle& area, WidgetState state);
  // One line of text placed by its metrics rectangle; not cut to the area
  // (only the clip area limits it).
  void drawText(const kesh::Rectangle& area, const std::string& text,
                const Alignment& alignment = Alignment(), bool selected = false);

  const kesh::ColorRGB& getWidgetColor() const { return widgetColor; }
  const kesh::ColorRGB& getTextColor() const { return textColor; }
  const kesh::ColorRGB& getWellColor() const { return wellColor; }
  const kesh::ColorRGB& getSelectionColor() const { return selectionColor; }
  const kesh::ColorRGB& getSelectedTextColor() const { return selectedTextColor; }
  render::Font& getDefaultFont() const { return *defaultFont; }
  render::Font& getCurrentFont() const { return *currentFont; }
  // The default font's height in pixels.
  float getEm() const;
  // The roots and the interaction state of the widgets.
  WidgetInput& getInput() const { return *input; }
  // The width of the text's metrics rectangle in the default font.
  float getTextWidth(const std::string& text) const;

private:
  Renderer();
  [[nodiscard]] bool init();
  void drawBox(const kesh::Rectangle& area, const kesh::ColorRGB& color, WidgetState state);

  static Renderer* current;

  kesh::ColorRGB widgetColor;
  kesh::ColorRGB textColor;
  kesh::ColorRGB wellColor;
  kesh::ColorRGB selectionColor;
  kesh::ColorRGB selectedTextColor;
  kesh::Ref<render::Font> defaultFont;
  render::Font* currentFont = nullptr;
  kesh::Ptr<WidgetInput> input;
};

}  // namespace tovel::UI
