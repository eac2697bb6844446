/*
 * Keeps the widget tree and carries out what widgets share: linking, areas, hit tests, focus, the
 * end of a drag and the drawing pass. A widget stands either in its parent's children or in the
 * roots held by WidgetInput, and it is moved between these lists before the hooks run. Only the
 * constructor insists on a WidgetInput; the other methods look it up on each use and cope with
 * null. Drawing starts at drawRootsOf(), which opens the GL::Renderer pass, and descends through
 * the virtual draw().
 */
#include <tovel/UI/Widget.h>


#include <tovel/GL/Canvas.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/Renderer.h>
#include <tovel/UI/Renderer.h>
#include <tovel/UI/WidgetInput.h>
#include <tovel/render/Font.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>

#include <GL/gl.h>

#include <algorithm>
#include <iterator>

namespace tovel::UI {

namespace {

// From the end: a widget that goes is most often the one added last, and
// a parent taking its children down from the last costs no search.
void eraseFrom(Widget::List& list, Widget* widget) {
  auto it = std::find(list.rbegin(), list.rend(), widget);
  // base() of a reverse iterator points one element further on, hence the step first. In {A, B, C}
  // with it at B, it.base() is C and std::next(it).base() is B.
  if (it != list.rend())
    list.erase(std::next(it).base());
}

}  // namespace

Widget::Widget() {
  if (!GL::Context::get())
    throw kesh::Exception("Cannot create UI widgets without an OpenGL context");
  WidgetInput* input = WidgetInput::get();
  if (!input)
    throw kesh::Exception("Cannot create UI widgets without a widget renderer");
  // Both checks come before the widget joins the roots, so a constructor that throws leaves no
  // dangling pointer there.
  area.size = kesh::Vector2(getEm(), getEm());
  input->roots.push_back(this);
}

Widget::~Widget() {
  destroyChildren();
  // The derived parts are already destroyed here, so the parent's removedChild() may use the
  // argument only as a plain Widget.
  if (parent) {
    Widget* oldParent = parent;
    eraseFrom(oldParent->children, this);
    parent = nullptr;
    oldParent->removedChild(*this);
  }
  if (WidgetInput* input = WidgetInput::get()) {
    // Read before forget(), which drops the widget from the interaction state.
    const bool wasActive = input->active == this;
    input->forget(*this);
    if (wasActive)
      focusChangedSignal.emit(*this, false);
  }
  destroyedSignal.emit(*this);
}

void Widget::draw() const {
  for (Widget* child : children) {
    if (child->isVisible())
      child->draw();
  }
}

void Widget::addChild(Widget& child) {
  // Linking an ancestor below this widget would close a loop, and the walks up the parents, as in
  // isShown(), would never end.
  for (Widget* ancestor = this; ancestor; ancestor = ancestor->parent) {
    if (ancestor == &child)
      return;
  }
  if (child.parent)
    child.parent->removeChild(child);
  // A removedChild or removedFromParent hook may have placed the child
  // somewhere else already; it is a root now or it has a parent.
  if (child.parent)
    return;
  // A child taken from a parent was made a root by removeChild(), so both cases leave the roots
  // here.
  if (WidgetInput* input = WidgetInput::get())
    eraseFrom(input->roots, &child);
  children.push_back(&child);
  child.parent = this;
  addedChild(child);
  child.addedToParent(*this);
}

void Widget::removeChild(Widget& child) {
  auto it = std::find(children.rbegin(), children.rend(), &child);
  if (it == children.rend())
    return;
  children.erase(std::next(it).base());
  child.parent = nullptr;
  // The child is a root again before the hooks run, so a hook may pass it straight to another
  // addChild().
  if (WidgetInput* input = WidgetInput::get())
    input->roots.push_back(&child);
  removedChild(child);
  child.removedFromParent(*this);
}

void Widget::destroyChildren() {
  // The destructor takes the child out of this list, which ends the loop. The list is read afresh
  // each time because iterators would not survive that.
  while (!children.empty())
    delete children.front();
}

void Widget::bringToFront() {
  WidgetInput* input = WidgetInput::get();
  if (!parent && !input)
    return;
  List& list = parent ? parent->children : input->roots;
  eraseFrom(list, this);
  list.push_back(this);
}

const Widget::List& Widget::getRoots() {
  // Static, so that the returned reference stays valid after the call.
  static const List none;
  WidgetInput* input = WidgetInput::get();
  return input ? input->getRoots() : none;
}

void Widget::setArea(const kesh::Rectangle& newArea) {
  area = newArea;
  areaChangedSignal.emit(*this);
}

void Widget::setSize(const kesh::Vector2& newSize) {
  area.size = newSize;
  areaChangedSignal.emit(*this);
}

void Widget::setPosition(const kesh::Vector2& newPosition) {
  area.position = newPosition;
  areaChangedSignal.emit(*this);
}

const kesh::Rectangle& Widget::getGlobalArea() const {
  // Adds up the positions on the way to the root; the size stays as it is. A child at (20, 10) in
  // a root at (100, 50) gets (120, 60). The result overwrites the cache, so a reference from an
  // earlier call changes with it.
  globalArea = area;
  if (parent) {
    const kesh::Rectangle& parentArea = parent->getGlobalArea();
    globalArea.position.x += parentArea.position.x;
    globalArea.position.y += parentArea.position.y;
  }
  return globalArea;
}

Widget* Widget::findByPoint(const kesh::Vector2& point) {
  if (!area.contains(point))
    return nullptr;
  // Children expect the point relative to this widget: with the area at (100, 50), (130, 60)
  // becomes (30, 10). A child reaching outside this area is not found there, since the test above
  // has already failed.
  const kesh::Vector2 local(point.x - area.position.x, point.y - area.position.y);
  for (Widget* child : children) {
    if (!child->isShown())
      continue;
    if (Widget* found = child->findByPoint(local))
      return found;
  }
  return this;
}

void Widget::setDraggable(bool newState) {
  draggable = newState;
  cancelDragging();
}

bool Widget::isShown() const {
  for (const Widget* widget = this; widget; widget = widget->parent) {
    if (!widget->visible)
      return false;
  }
  return true;
}

bool Widget::isUsable() const {
  for (const Widget* widget = this; widget; widget = widget->parent) {
    if (!widget->enabled)
      return false;
  }
  return true;
}

WidgetState Widget::getState() const {
  // Tested first because disabling does not take the active role away: a disabled widget can still
  // be the active one.
  if (!isUsable())
    return STATE_DISABLED;
  if (getActive() == this)
    return STATE_ACTIVE;
  return STATE_NORMAL;
}

void Widget::activate() {
  WidgetInput* input = WidgetInput::get();
  if (!input || !isShown() || !isUsable() || input->active == this)
    return;
  if (Widget* old = input->active) {
    // The old widget's slots may destroy this one; then nobody is active.
    bool alive = true;
    auto* watch = destroyedSignal.connectFunction([&alive](Widget&) { alive = false; });
    old->focusChangedSignal.emit(*old, false);
    if (!alive) {
      // A slot may have activated another widget meanwhile, and that one is kept.
      if (input->active == old)
        input->active = nullptr;
      return;
    }
    // The slot refers to the local variable alive, so it must not outlast this call.
    delete watch;
  }
  input->active = this;
  focusChangedSignal.emit(*this, true);
}

void Widget::cancelDragging() {
  WidgetInput* input = WidgetInput::get();
  if (!input || !input->dragging || input->dragged != this)
    return;
  // Cleared first, so that a slot asking again finds no drag to end.
  input->dragged = nullptr;
  input->dragging = false;
  // Emitted last, so nothing of this widget is used after the slots have run.
  dragEndedSignal.emit(*this, input->cursorPosition());
}

float Widget::getEm() {
  Renderer* renderer = Renderer::get();
  return renderer ? renderer->getEm() : 0.f;
}

Widget* Widget::getActive() {
  WidgetInput* input = WidgetInput::get();
  return input ? input->getActive() : nullptr;
}

Widget* Widget::getHovered() {
  WidgetInput* input = WidgetInput::get();
  return input ? input->getHovered() : nullptr;
}

Widget* Widget::getDragged() {
  WidgetInput* input = WidgetInput::get();
  return input ? input->getDragged() : nullptr;
}

void Widget::drawRoots() {
  drawRootsOf(getRoots());
}

void Widget::drawRoot(const Widget& root) {
  // The cast only fits the list's element type; drawRootsOf() calls nothing but const methods on
  // the widget.
  drawRootsOf(List{const_cast<Widget*>(&root)});
}

void Widget::drawRootsOf(const List& roots) {
  if (!Renderer::get()) {
    kesh::Log::error("Cannot draw widgets without a widget renderer");
    return;
  }
  GL::Canvas* canvas = GL::Canvas::getCurrent();
  if (!canvas) {
    kesh::Log::error("Cannot draw widgets without a current canvas");
    return;
  }
  GL::Renderer* renderer = GL::Renderer::get();
  if (!renderer) {
    kesh::Log::error("Cannot draw widgets without a renderer");
    return;
  }
  // Boxes and lines are drawn with the font's opaque texel, in the draw
  // calls of the text.
  render::Font& font = Renderer::get()->getCurrentFont();
  renderer->setSolidTexel(&font.getTexture(), font.getSolidTexel().x, font.getSolidTexel().y);
  // One unit is one canvas pixel, which matches the pixel coordinates of the widgets.
  renderer->begin(kesh::Vector2(float(canvas->getPhysicalWidth()), float(canvas->getPhysicalHeight())));
  // An index stays usable if a draw() changes the live list of roots, where an iterator might not.
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (roots[i]->isVisible())
      roots[i]->draw();
  }
  renderer->end();
}

// Empty defaults for derived classes to override. While a parent's own ~Widget() deletes its
// children, the call to removedChild() ends here and not in an override, as the derived part is
// gone.
void Widget::addedChild(Widget&) {}
void Widget::removedChild(Widget&) {}
void Widget::addedToParent(Widget&) {}
void Widget::removedFromParent(Widget&) {}

}  // namespace tovel::UI
