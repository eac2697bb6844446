#pragma once

#include <tovel/GL/Key.h>

#include <kesh/Rectangle.h>
#include <kesh/Signal.h>
#include <kesh/Trackable.h>
#include <kesh/Vector.h>

#include <vector>

namespace tovel::UI {

// How a widget asks the widget renderer to shade it.
enum WidgetState {
  STATE_DISABLED = 0,
  STATE_NORMAL = 1,
  STATE_ACTIVE = 2,
};

enum Orientation {
  HORIZONTAL = 0,
  VERTICAL = 1,
};

// The base of every element of the in-window interface.
//
// Coordinates are window pixels with the origin at the lower left and y
// upwards; a widget's area position is relative to its parent's (to the
// window for a root). Every position a signal carries is global.
//
// Widgets form a tree: a widget owns its children; a widget without a
// parent is a root, kept in drawing order in the widget input and owned by
// whoever created it. The widget input (WidgetInput) holds the roots and
// the interaction state shared by all widgets (the active, hovered and
// dragged widget) and is fed by the GL context's input signals; the widget
// renderer owns it, so the widget renderer must exist before the first
// widget is made and widgets should go before it. The default size is one
// em by one em.
class Widget : public kesh::Trackable {
public:
  using List = std::vector<Widget*>;

  // Appends the new widget to the roots. Throws "Cannot create UI widgets
  // without an OpenGL context" when no context is there to take input from,
  // and "Cannot create UI widgets without a widget renderer" when there is
  // no widget input to join.
  Widget();
  // Destroys the children first, unlinks the widget, drops it from the
  // interaction state (the active one gets focusChangedSignal false; the
  // hovered and dragged ones get no signal) and emits destroyedSignal.
  virtual ~Widget();
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;

  // Draws the visible children in list order; no clipping here.
  virtual void draw() const;

  // Ignored when child is this widget or one of its ancestors. Otherwise
  // detaches the child (from its parent, with that parent's hooks, or from
  // the roots) and appends it to the children.
  void addChild(Widget& child);
  // Ignored when child is not a child of this widget. The removed child
  // becomes the last root; its new owner is whoever removed it.
  void removeChild(Widget& child);
  // Deletes the children, the first remaining one each time.
  void destroyChildren();
  // Moves the widget to the end of its list: drawn last and, for roots,
  // hit first.
  void bringToFront();

  Widget* getParent() const { return parent; }
  const List& getChildren() const { return children; }
  static const List& getRoots();

  // Each stores the value and emits areaChangedSignal, also when nothing
  // changed.
  void setArea(const kesh::Rectangle& newArea);
  void setSize(const kesh::Vector2& newSize);
  void setPosition(const kesh::Vector2& newPosition);
  // Relative to the parent.
  const kesh::Rectangle& getArea() const { return area; }
  // In window pixels; recomputed through the parents on every call and
  // returned by reference to this widget's cache.
  const kesh::Rectangle& getGlobalArea() const;

  // point is in the parent's coordinates (the window's for a root). Null
  // when the area misses the point; otherwise the first shown child that
  // takes the point, else this widget. This widget's own visibility is
  // the caller's matter.
  Widget* findByPoint(const kesh::Vector2& point);

  // Plain flags: hiding or disabling changes no interaction state.
  void setVisible(bool newState) { visible = newState; }
  bool isVisible() const { return visible; }
  void setEnabled(bool newState) { enabled = newState; }
  bool isEnabled() const { return enabled; }
  // Clearing it on the widget being dragged ends the drag as
  // cancelDragging() does.
  void setDraggable(bool newState);
  bool isDraggable() const { return draggable; }
  // Visible, and every ancestor too.
  bool isShown() const;
  // Enabled, and every ancestor too.
  bool isUsable() const;
  WidgetState getState() const;

  // Makes a shown, usable widget the active one, with the focus signals.
  void activate();
  // Ends a begun drag of this widget with dragEndedSignal at the cursor.
  void cancelDragging();

  // The unit of default sizes: the widget renderer's default font height,
  // 0 without a widget renderer.
  static float getEm();

  // The widget input's; null without a widget renderer.
  static Widget* getActive();
  static Widget* getHovered();
  static Widget* getDragged();

  // Draws every visible root into the current canvas, in a pixel
  // projection of that canvas. Logs and draws nothing without the widget
  // renderer, a current canvas or the immediate renderer.
  static void drawRoots();
  // The same for one root alone (when visible), over what the canvas
  // holds: for a root that stands over what the application renders
  // after the widgets (a UI::Canvas's inset).
  static void drawRoot(const Widget& root);

  kesh::Signal1<void, Widget&>& getDestroyedSignal() { return destroyedSignal; }
  kesh::Signal1<void, Widget&>& getAreaChangedSignal() { return areaChangedSignal; }
  // True when the widget became the active one, false when it stopped.
  kesh::Signal2<void, Widget&, bool>& getFocusChangedSignal() { return focusChangedSignal; }
  // While active: the key, true on press and false on release.
  kesh::Signal3<void, Widget&, GL::Key, bool>& getKeyPressedSignal() { return keyPressedSignal; }
  kesh::Signal2<void, Widget&, wchar_t>& getCharacterInputSignal() { return characterInputSignal; }
  // While hovered.
  kesh::Signal2<void, Widget&, const kesh::Vector2&>& getCursorMovedSignal() { return cursorMovedSignal; }
  // Presses reach the widget under the cursor (or its nearest usable
  // ancestor); releases reach only the active widget, and only inside it.
  // Buttons: 0 left, 1 right, 2 middle.
  kesh::Signal4<void, Widget&, const kesh::Vector2&, unsigned, bool>& getButtonClickedSignal() {
    return buttonClickedSignal;
  }
  // While hovered; the context's offset unchanged (one notch forward is -1).
  kesh::Signal2<void, Widget&, int>& getWheelTurnedSignal() { return wheelTurnedSignal; }
  kesh::Signal1<void, Widget&>& getCursorEnteredSignal() { return cursorEnteredSignal; }
  kesh::Signal1<void, Widget&>& getCursorLeftSignal() { return cursorLeftSignal; }
  // Begun by the first motion after a left press on a draggable widget,
  // with that motion's position.
  kesh::Signal2<void, Widget&, const kesh::Vector2&>& getDragBegunSignal() { return dragBegunSignal; }
  kesh::Signal2<void, Widget&, const kesh::Vector2&>& getDragMovedSignal() { return dragMovedSignal; }
  kesh::Signal2<void, Widget&, const kesh::Vector2&>& getDragEndedSignal() { return dragEndedSignal; }

protected:
  // Called on this widget after a child was added or removed.
  virtual void addedChild(Widget& child);
  virtual void removedChild(Widget& child);
  // Called on this widget after it was added to or removed from a parent.
  // A widget destroyed while in its parent is not told.
  virtual void addedToParent(Widget& newParent);
  virtual void removedFromParent(Widget& oldParent);

private:
  static void drawRootsOf(const List& roots);
  friend class WidgetInput;

  kesh::Signal1<void, Widget&> destroyedSignal;
  kesh::Signal1<void, Widget&> areaChangedSignal;
  kesh::Signal2<void, Widget&, bool> focusChangedSignal;
  kesh::Signal3<void, Widget&, GL::Key, bool> keyPressedSignal;
  kesh::Signal2<void, Widget&, wchar_t> characterInputSignal;
  kesh::Signal2<void, Widget&, const kesh::Vector2&> cursorMovedSignal;
  kesh::Signal4<void, Widget&, const kesh::Vector2&, unsigned, bool> buttonClickedSignal;
  kesh::Signal2<void, Widget&, int> wheelTurnedSignal;
  kesh::Signal1<void, Widget&> cursorEnteredSignal;
  kesh::Signal1<void, Widget&> cursorLeftSignal;
  kesh::Signal2<void, Widget&, const kesh::Vector2&> dragBegunSignal;
  kesh::Signal2<void, Widget&, const kesh::Vector2&> dragMovedSignal;
  kesh::Signal2<void, Widget&, const kesh::Vector2&> dragEndedSignal;
  Widget* parent = nullptr;
  List children;
  bool enabled = true;
  bool visible = true;
  bool draggable = false;
  kesh::Rectangle area;
  mutable kesh::Rectangle globalArea;
};

}  // namespace tovel::UI
