#pragma once

#include <tovel/GL/Key.h>
#include <tovel/UI/Widget.h>

#include <kesh/Trackable.h>
#include <kesh/Vector.h>

namespace tovel::GL {
class Context;
}

namespace tovel::UI {

// The interaction state the widgets share: the roots in drawing order and
// the active, hovered and dragged widget, fed by the input signals of the
// GL context it was made for.
//
// Owned by the widget renderer (Renderer::getInput): made with it, handed
// on to a renderer that replaces it, deleted with the last one (which the
// context's destruction deletes at the latest). Widgets still alive then
// belong to no input: they are neither drawn nor told of input, and
// destroying them is safe. A new renderer starts with no roots and no
// active, hovered or dragged widget.
class WidgetInput : public kesh::Trackable {
public:
  explicit WidgetInput(GL::Context& context);
  ~WidgetInput();
  WidgetInput(const WidgetInput&) = delete;
  WidgetInput& operator=(const WidgetInput&) = delete;

  // The widget renderer's; null without one.
  static WidgetInput* get();

  const Widget::List& getRoots() const { return roots; }
  Widget* getActive() const { return active; }
  Widget* getHovered() const { return hovered; }
  Widget* getDragged() const { return dragged; }

private:
  friend class Widget;

  // The cursor in widget coordinates (y upwards).
  kesh::Vector2 toWidget(const kesh::Vector2& windowPosition) const;
  kesh::Vector2 cursorPosition() const;
  Widget* pick(const kesh::Vector2& point);
  // Drops every reference to a widget that is going.
  void forget(Widget& widget);

  void onKey(GL::Key key, bool pressed);
  void onCharacter(wchar_t character);
  void onWheel(int offset);
  void onCursor(const kesh::Vector2& windowPosition);
  void onButton(unsigned button, bool pressed);

  GL::Context& context;
  Widget::List roots;
  Widget* active = nullptr;
  Widget* hovered = nullptr;
  Widget* dragged = nullptr;
  // A left press on a draggable widget sets dragged; the first motion
  // after it begins the drag.
  bool dragging = false;
};

}  // namespace tovel::UI
