/*
 * Draws its text and then its children, clipped to an area sized from the constructor's text, so
 * longer text set later can be cut off.
 */
#include <tovel/UI/Label.h>

#include <kesh/Format.h>

#include <cstdarg>

namespace tovel::UI {

Label::Label(const std::string& text) : text(text) {
  const float em = getEm();
  Renderer* renderer = Renderer::get();
  const float width = text.empty() || !renderer ? em * 3.f : renderer->getTextWidth(text);
  setSize(kesh::Vector2(em * 2.f + width, em * 2.f));
}

Label::~Label() = default;

void Label::setText(const std::string& newText) {
  text = newText;
}

void Label::setText(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // The formatted result is complete before it replaces the text, so an argument may point into
  // the label's current text.
  text = kesh::formatArguments(format, arguments);
  va_end(arguments);
}

void Label::draw() const {
  Renderer* renderer = Renderer::get();
  if (!renderer || !renderer->pushClipArea(getGlobalArea()))
    return;
  renderer->drawText(getGlobalArea(), text, alignment, false);
  Widget::draw();
  renderer->popClipArea();
}

}  // namespace tovel::UI
