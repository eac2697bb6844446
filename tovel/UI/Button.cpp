#include <tovel/UI/Button.h>

#include <tovel/UI/Renderer.h>

namespace tovel::UI {

Button::Button(const std::string& text) : text(text) {
  const float em = getEm();
  Renderer* renderer = Renderer::get();
  const float width = text.empty() || !renderer ? em * 3.f : renderer->getTextWidth(text);
  setSize(kesh::Vector2(em * 2.f + width, em * 2.f));
  getButtonClickedSignal().connect(this, &Button::onButtonClicked);
  getKeyPressedSignal().connect(this, &Button::onKeyPressed);
}

Button::~Button() = default;

void Button::draw() const {
  Renderer* renderer = Renderer::get();
  if (!renderer || !renderer->pushClipArea(getGlobalArea()))
    return;
  renderer->drawFrame(getGlobalArea(), getState());
  if (!text.empty())
    renderer->drawText(getGlobalArea(), text, Alignment(CENTERED_ON_X, CENTERED_ON_Y), false);
  Widget::draw();
  renderer->popClipArea();
}

void Button::onButtonClicked(Widget&, const kesh::Vector2&, unsigned, bool clicked) {
  // Releases arrive only while this button is active and the cursor is
  // over it, so a release here completes a push begun on it.
  if (!clicked)
    pushedSignal.emit(*this);
}

void Button::onKeyPressed(Widget&, GL::Key key, bool pressed) {
  if (pressed && (key == GL::SPACE || key == GL::ENTER))
    pushedSignal.emit(*this);
}

}  // namespace tovel::UI
