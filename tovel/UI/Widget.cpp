#include <tovel/UI/Widget.h>

#include <tovel/GL/Canvas.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/Renderer.h>
#include <tovel/UI/Renderer.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>

#include <GL/gl.h>

#include <algorithm>

namespace tovel::UI {

// The program-wide interaction state and the handlers of the context's
// input signals.
struct WidgetInput {
  static Widget::List roots;
  static Widget* active;
  static Widget* hovered;
  static Widget* dragged;
  static bool dragging;
  // The context whose input signals feed the widgets; cleared when that
  // context goes, so that widgets made for the next context connect again.
  static GL::Context* connected;
  static bool watchingContexts;

  static void connect();
  static void onContextDestroyed();
  static kesh::Vector2 toWidget(const kesh::Vector2& windowPosition);
  static kesh::Vector2 cursorPosition();
  static Widget* pick(const kesh::Vector2& point);
  static void onKey(GL::Key key, bool pressed);
  static void onCharacter(wchar_t character);
  static void onWheel(int offset);
  static void onCursor(const kesh::Vector2& windowPosition);
  static void onButton(unsigned button, bool pressed);
};

Widget::List WidgetInput::roots;
Widget* WidgetInput::active = nullptr;
Widget* WidgetInput::hovered = nullptr;
Widget* WidgetInput::dragged = nullptr;
bool WidgetInput::dragging = false;
GL::Context* WidgetInput::connected = nullptr;
bool WidgetInput::watchingContexts = false;

namespace {

void eraseFrom(Widget::List& list, Widget* widget) {
  auto it = std::find(list.begin(), list.end(), widget);
  if (it != list.end())
    list.erase(it);
}

}  // namespace

void WidgetInput::connect() {
  GL::Context* context = GL::Context::get();
  if (connected == context && context)
    return;
  if (!context)
    throw kesh::Exception("Cannot create UI widgets without an OpenGL context");
  if (!watchingContexts) {
    GL::Context::getDestroySignal().connect(&WidgetInput::onContextDestroyed);
    watchingContexts = true;
  }
  context->getKeyPressedSignal().connect(&WidgetInput::onKey);
  context->getCharacterInputSignal().connect(&WidgetInput::onCharacter);
  context->getButtonClickedSignal().connect(&WidgetInput::onButton);
  context->getCursorMovedSignal().connect(&WidgetInput::onCursor);
  context->getWheelTurnedSignal().connect(&WidgetInput::onWheel);
  connected = context;
}

void WidgetInput::onContextDestroyed() {
  // The slots die with the context's signals.
  connected = nullptr;
}

kesh::Vector2 WidgetInput::toWidget(const kesh::Vector2& windowPosition) {
  float height = 0.f;
  if (GL::Context* context = GL::Context::get())
    height = float(context->getHeight());
  return kesh::Vector2(windowPosition.x, height - windowPosition.y);
}

kesh::Vector2 WidgetInput::cursorPosition() {
  GL::Context* context = GL::Context::get();
  if (!context)
    return kesh::Vector2();
  return toWidget(context->getCursorPosition());
}

Widget* WidgetInput::pick(const kesh::Vector2& point) {
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
    if (!(*it)->isVisible())
      continue;
    if (Widget* found = (*it)->findByPoint(point))
      return found;
  }
  return nullptr;
}

void WidgetInput::onKey(GL::Key key, bool pressed) {
  if (active)
    active->keyPressedSignal.emit(*active, key, pressed);
}

void WidgetInput::onCharacter(wchar_t character) {
  if (active)
    active->characterInputSignal.emit(*active, character);
}

void WidgetInput::onWheel(int offset) {
  if (hovered)
    hovered->wheelTurnedSignal.emit(*hovered, offset);
}

void WidgetInput::onCursor(const kesh::Vector2& windowPosition) {
  const kesh::Vector2 point = toWidget(windowPosition);
  Widget* picked = pick(point);
  if (picked != hovered) {
    if (hovered)
      hovered->cursorLeftSignal.emit(*hovered);
    // A cursorLeftSignal slot may have destroyed the picked widget; the
    // destructor clears the hovered widget, never the local, so pick again.
    hovered = pick(point);
    if (hovered)
      hovered->cursorEnteredSignal.emit(*hovered);
  }
  if (hovered)
    hovered->cursorMovedSignal.emit(*hovered, point);
  if (dragged && !dragged->isShown()) {
    // A widget hidden in the middle of a drag (the editor's interface
    // hidden with Tab) takes no more motion: its drag ends here, and a
    // press that had not yet moved starts none.
    Widget* widget = dragged;
    bool wasDragging = dragging;
    dragged = nullptr;
    dragging = false;
    if (wasDragging)
      widget->dragEndedSignal.emit(*widget, point);
  }
  if (dragged) {
    if (dragging) {
      dragged->dragMovedSignal.emit(*dragged, point);
    } else {
      dragging = true;
      dragged->dragBegunSignal.emit(*dragged, point);
    }
  }
}

void WidgetInput::onButton(unsigned button, bool pressed) {
  const kesh::Vector2 point = cursorPosition();
  if (pressed) {
    Widget* widget = pick(point);
    while (widget && !widget->isUsable())
      widget = widget->getParent();
    if (!widget)
      return;
    // Watch the widget: a focus or click slot may destroy it.
    bool alive = true;
    auto* watch = widget->destroyedSignal.connectFunction([&alive](Widget&) { alive = false; });
    widget->activate();
    if (alive)
      widget->buttonClickedSignal.emit(*widget, point, button, true);
    if (!alive)
      return;
    delete watch;
    if (button == 0 && widget->isDraggable())
      dragged = widget;
    return;
  }
  if (dragged) {
    Widget* widget = dragged;
    if (dragging) {
      dragging = false;
      widget->dragEndedSignal.emit(*widget, point);
    }
    dragged = nullptr;
  }
  if (active && active->isShown() && active->getGlobalArea().contains(point))
    active->buttonClickedSignal.emit(*active, point, button, false);
}

Widget::Widget() {
  WidgetInput::connect();
  area.size = kesh::Vector2(getEm(), getEm());
  WidgetInput::roots.push_back(this);
}

Widget::~Widget() {
  destroyChildren();
  if (parent) {
    Widget* oldParent = parent;
    eraseFrom(oldParent->children, this);
    parent = nullptr;
    oldParent->removedChild(*this);
  } else {
    eraseFrom(WidgetInput::roots, this);
  }
  if (WidgetInput::active == this) {
    WidgetInput::active = nullptr;
    focusChangedSignal.emit(*this, false);
  }
  if (WidgetInput::dragged == this) {
    WidgetInput::dragged = nullptr;
    WidgetInput::dragging = false;
  }
  if (WidgetInput::hovered == this)
    WidgetInput::hovered = nullptr;
  destroyedSignal.emit(*this);
}

void Widget::draw() const {
  for (Widget* child : children) {
    if (child->isVisible())
      child->draw();
  }
}

void Widget::addChild(Widget& child) {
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
  eraseFrom(WidgetInput::roots, &child);
  children.push_back(&child);
  child.parent = this;
  addedChild(child);
  child.addedToParent(*this);
}

void Widget::removeChild(Widget& child) {
  auto it = std::find(children.begin(), children.end(), &child);
  if (it == children.end())
    return;
  children.erase(it);
  child.parent = nullptr;
  WidgetInput::roots.push_back(&child);
  removedChild(child);
  child.removedFromParent(*this);
}

void Widget::destroyChildren() {
  while (!children.empty())
    delete children.front();
}

void Widget::bringToFront() {
  List& list = parent ? parent->children : WidgetInput::roots;
  eraseFrom(list, this);
  list.push_back(this);
}

const Widget::List& Widget::getRoots() {
  return WidgetInput::roots;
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
  if (!isUsable())
    return STATE_DISABLED;
  if (WidgetInput::active == this)
    return STATE_ACTIVE;
  return STATE_NORMAL;
}

void Widget::activate() {
  if (!isShown() || !isUsable() || WidgetInput::active == this)
    return;
  if (Widget* old = WidgetInput::active) {
    // The old widget's slots may destroy this one; then nobody is active.
    bool alive = true;
    auto* watch = destroyedSignal.connectFunction([&alive](Widget&) { alive = false; });
    old->focusChangedSignal.emit(*old, false);
    if (!alive) {
      if (WidgetInput::active == old)
        WidgetInput::active = nullptr;
      return;
    }
    delete watch;
  }
  WidgetInput::active = this;
  focusChangedSignal.emit(*this, true);
}

void Widget::cancelDragging() {
  if (!WidgetInput::dragging || WidgetInput::dragged != this)
    return;
  // Cleared first, so that a slot asking again finds no drag to end.
  WidgetInput::dragged = nullptr;
  WidgetInput::dragging = false;
  dragEndedSignal.emit(*this, WidgetInput::cursorPosition());
}

float Widget::getEm() {
  Renderer* renderer = Renderer::get();
  return renderer ? renderer->getEm() : 0.f;
}

Widget* Widget::getActive() {
  return WidgetInput::active;
}

Widget* Widget::getHovered() {
  return WidgetInput::hovered;
}

Widget* Widget::getDragged() {
  return WidgetInput::dragged;
}

void Widget::drawRoots() {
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
  renderer->begin(kesh::Vector2(float(canvas->getPhysicalWidth()), float(canvas->getPhysicalHeight())));
  const List& roots = WidgetInput::roots;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (roots[i]->isVisible())
      roots[i]->draw();
  }
  renderer->end();
}

void Widget::addedChild(Widget&) {}
void Widget::removedChild(Widget&) {}
void Widget::addedToParent(Widget&) {}
void Widget::removedFromParent(Widget&) {}

}  // namespace tovel::UI
