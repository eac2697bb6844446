#include <tovel/UI/WidgetInput.h>

#include <tovel/GL/Context.h>
#include <tovel/UI/Renderer.h>

#include <algorithm>

namespace tovel::UI {

WidgetInput::WidgetInput(GL::Context& context) : context(context) {
  // The slots go with this object, or with the context's signals if the
  // context goes first.
  context.getKeyPressedSignal().connect(this, &WidgetInput::onKey);
  context.getCharacterInputSignal().connect(this, &WidgetInput::onCharacter);
  context.getButtonClickedSignal().connect(this, &WidgetInput::onButton);
  context.getCursorMovedSignal().connect(this, &WidgetInput::onCursor);
  context.getWheelTurnedSignal().connect(this, &WidgetInput::onWheel);
}

WidgetInput::~WidgetInput() = default;

WidgetInput* WidgetInput::get() {
  Renderer* renderer = Renderer::get();
  return renderer ? &renderer->getInput() : nullptr;
}

void WidgetInput::forget(Widget& widget) {
  auto it = std::find(roots.begin(), roots.end(), &widget);
  if (it != roots.end())
    roots.erase(it);
  if (active == &widget)
    active = nullptr;
  if (dragged == &widget) {
    dragged = nullptr;
    dragging = false;
  }
  if (hovered == &widget)
    hovered = nullptr;
}

kesh::Vector2 WidgetInput::toWidget(const kesh::Vector2& windowPosition) const {
  return kesh::Vector2(windowPosition.x, float(context.getHeight()) - windowPosition.y);
}

kesh::Vector2 WidgetInput::cursorPosition() const {
  return toWidget(context.getCursorPosition());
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

}  // namespace tovel::UI
