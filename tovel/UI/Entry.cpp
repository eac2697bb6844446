#include <tovel/UI/Entry.h>

#include <tovel/GL/Canvas.h>
#include <tovel/GL/RenderPass.h>
#include <tovel/GL/Renderer.h>
#include <tovel/UI/Renderer.h>
#include <tovel/render/Font.h>

#include <kesh/TextEncoding.h>
#include <kesh/Timer.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace tovel::UI {

Entry::Entry(const std::string& text) : text(text) {
  const float em = getEm();
  setSize(kesh::Vector2(em * 10.f, em * 1.5f));
  getButtonClickedSignal().connect(this, &Entry::onButtonClicked);
  getKeyPressedSignal().connect(this, &Entry::onKeyPressed);
  getCharacterInputSignal().connect(this, &Entry::onCharacterInput);
  focusSlot = getFocusChangedSignal().connect(this, &Entry::onFocusChanged);
}

// The widget's own destructor tells the focus lost when the entry was the
// active one, when the entry is gone already: its slot goes first.
Entry::~Entry() {
  delete focusSlot;
}

void Entry::draw() const {
  Renderer* renderer = Renderer::get();
  const kesh::Rectangle& area = getGlobalArea();
  if (!renderer || !renderer->pushClipArea(area))
    return;
  renderer->drawWell(area, getState());
  const float em = getEm();
  const kesh::Rectangle textArea(area.position.x + em * 0.5f, area.position.y, area.size.x - em, area.size.y);
  GL::Renderer* immediate = GL::Renderer::get();
  const bool highlighted = allSelected && getActive() == this;
  if (highlighted && immediate) {
    // Behind the text's own width, one pixel in from the well's outline.
    const float width = std::min(renderer->getTextWidth(text) + em * 0.5f, area.size.x - 2.f);
    immediate->setColor(kesh::ColorRGBA(renderer->getSelectionColor(), 1.f));
    immediate->fillRectangle(
        kesh::Rectangle(area.position.x + em * 0.25f, area.position.y + 1.f, width, area.size.y - 2.f));
  }
  renderer->drawText(textArea, text, Alignment(LEFT_ALIGNED, CENTERED_ON_Y), highlighted);

  if (getActive() == this && immediate && long(2.0 * kesh::Timer::getCurrentTime()) % 2 == 1) {
    float offset = 0.f;
    if (caretPosition > 0) {
      render::Font& font = renderer->getDefaultFont();
      std::vector<render::Font::GlyphLayout> layouts;
      font.getTextLayout(text.substr(0, caretPosition), layouts);
      if (!layouts.empty()) {
        const render::Font::GlyphLayout& last = layouts.back();
        // Where the next character would start: past the last glyph's ink
        // and its spacing, so the caret never covers a thin glyph (an
        // "l" is one column of ink), and past a space, which has none.
        offset = last.area.position.x + last.area.size.x;
        if (const render::Font::Glyph* glyph = font.findGlyph(last.character))
          offset = std::max(offset, last.penPosition.x + glyph->advance);
      }
    }
    const float x = textArea.position.x + offset;
    // One pixel wide: the pass's own width is a share of the canvas height
    // and would cover the characters beside the caret.
    GL::RenderPass& pass = immediate->getPass();
    const float width = pass.getLineWidth();
    if (GL::Canvas* canvas = GL::Canvas::getCurrent())
      pass.setLineWidth(100.f / float(canvas->getPhysicalHeight()));
    immediate->setColor(kesh::ColorRGBA(0.f, 0.f, 0.f, 1.f));
    immediate->drawLine(kesh::Vector2(x, textArea.position.y),
                        kesh::Vector2(x, textArea.position.y + textArea.size.y));
    pass.setLineWidth(width);
  }

  Widget::draw();
  renderer->popClipArea();
}

void Entry::setText(const std::string& newText) {
  text = newText;
  allSelected = false;
  if (caretPosition > text.size())
    caretPosition = unsigned(text.size());
}

void Entry::setCaretPosition(unsigned newPosition) {
  newPosition = std::min(newPosition, unsigned(text.size()));
  if (newPosition == caretPosition)
    return;
  caretPosition = newPosition;
  caretMovedSignal.emit(*this);
}

void Entry::selectAll() {
  allSelected = !text.empty();
}

bool Entry::eraseSelection() {
  if (!allSelected)
    return false;
  allSelected = false;
  text.clear();
  textChangedSignal.emit(*this);
  setCaretPosition(0);
  return true;
}

void Entry::onFocusChanged(Widget&, bool activated) {
  activatingPress = activated;
  if (!activated)
    allSelected = false;
}

void Entry::onButtonClicked(Widget&, const kesh::Vector2& position, unsigned, bool pressed) {
  // The press that made the entry active, and its release, keep what its
  // focus selected; any later press ends the selection.
  if (pressed ? std::exchange(activatingPress, false) && allSelected : allSelected)
    return;
  allSelected = false;
  Renderer* renderer = Renderer::get();
  if (!renderer)
    return;
  const float x = position.x - getGlobalArea().position.x;
  const float em = getEm();
  std::vector<render::Font::GlyphLayout> layouts;
  renderer->getDefaultFont().getTextLayout(text, layouts);
  unsigned count = 0;
  for (const render::Font::GlyphLayout& layout : layouts) {
    if (x < layout.penPosition.x + em * 0.5f)
      break;
    ++count;
  }
  setCaretPosition(std::min(count, unsigned(text.size())));
}

void Entry::onKeyPressed(Widget&, GL::Key key, bool pressed) {
  if (!pressed)
    return;
  activatingPress = false;
  if ((key == GL::BACKSPACE || key == GL::DELETE) && eraseSelection())
    return;
  // A caret key ends the selection; a character's key leaves it to the
  // character that follows.
  if (key == GL::LEFT || key == GL::RIGHT || key == GL::HOME || key == GL::END)
    allSelected = false;
  switch (key) {
    case GL::BACKSPACE: {
      if (text.empty() || caretPosition == 0)
        return;
      const unsigned caret = caretPosition;
      text.erase(caret - 1, 1);
      textChangedSignal.emit(*this);
      setCaretPosition(caret - 1);
      break;
    }
    case GL::DELETE:
      if (text.empty() || caretPosition >= text.size())
        return;
      text.erase(caretPosition, 1);
      textChangedSignal.emit(*this);
      break;
    case GL::LEFT:
      if (caretPosition > 0)
        setCaretPosition(caretPosition - 1);
      break;
    case GL::RIGHT:
      setCaretPosition(caretPosition + 1);
      break;
    case GL::HOME:
      setCaretPosition(0);
      break;
    case GL::END:
      setCaretPosition(unsigned(text.size()));
      break;
    default:
      break;
  }
}

void Entry::onCharacterInput(Widget&, wchar_t character) {
  // The text holds one byte per character (kesh/TextEncoding.h); a
  // character no byte carries is shown as '?' rather than as whatever its
  // low byte happens to be.
  unsigned char carried = 0;
  const char byte = character >= 0 && kesh::fromCodePoint(char32_t(character), carried) ? char(carried) : '?';
  activatingPress = false;
  if (allSelected) {
    allSelected = false;
    text.clear();
    caretPosition = 0;
  }
  text.insert(text.begin() + caretPosition, byte);
  textChangedSignal.emit(*this);
  setCaretPosition(caretPosition + 1);
}

}  // namespace tovel::UI
