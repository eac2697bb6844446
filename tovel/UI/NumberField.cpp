/*
 * Keeps a clamped number beside the text inherited from the entry and turns typing, clicks and
 * keys into changes of it. Enter goes through takeText and the arrows through stepValue; both end
 * in changeTo, which clamps, rewrites the text and emits the signal if the value moved. setValue
 * bypasses changeTo and so stays silent. The typed flag, set by the entry's text signal and
 * cleared by showValue, keeps setValue from overwriting unfinished input.
 */
#include <tovel/UI/NumberField.h>

#include <tovel/GL/Renderer.h>
#include <tovel/UI/Renderer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tovel::UI {

namespace {

// "1.50" shows as "1.5", "2.00" as "2", "-0.00" as "0".
std::string formatNumber(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f", std::clamp(decimals, 0, 9), value);
  std::string s(text);
  // Without a point the zeros belong to the number: 100 with no decimals must stay "100".
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0')
      s.pop_back();
    if (s.back() == '.')
      s.pop_back();
  }
  if (s == "-0")
    s = "0";
  return s;
}

}  // namespace

NumberField::NumberField(double value, double step, int decimals)
    : value(value),
      step(step),
      decimals(decimals),
      minimum(-std::numeric_limits<double>::max()),
      maximum(std::numeric_limits<double>::max()) {
  const float em = getEm();
  setSize(kesh::Vector2(em * 6.f, em * 1.5f));
  getButtonClickedSignal().connect(this, &NumberField::onClicked);
  getKeyPressedSignal().connect(this, &NumberField::onKey);
  // Entry::setText emits nothing, so showValue does not set this flag; edits by the user do.
  getTextChangedSignal().connectFunction([this](Entry&) { typed = true; }, this);
  ownFocusSlot = getFocusChangedSignal().connect(this, &NumberField::onFocus);
  showValue();
}

kesh::Rectangle NumberField::getUpArea() const {
  const kesh::Rectangle& a = getGlobalArea();
  // The upper half takes the odd pixel: a height of 25 gives 12 below and 13 above.
  const float width = std::min(getEm() * 1.5f, a.size.x / 2.f), half = std::floor(a.size.y / 2.f);
  return kesh::Rectangle(a.position.x + a.size.x - width, a.position.y + half, width, a.size.y - half);
}

kesh::Rectangle NumberField::getDownArea() const {
  const kesh::Rectangle& a = getGlobalArea();
  const float width = std::min(getEm() * 1.5f, a.size.x / 2.f), half = std::floor(a.size.y / 2.f);
  return kesh::Rectangle(a.position.x + a.size.x - width, a.position.y, width, half);
}

void NumberField::draw() const {
  Entry::draw();
  Renderer* ui = Renderer::get();
  GL::Renderer* gl = GL::Renderer::get();
  if (!ui || !gl || !ui->pushClipArea(getGlobalArea()))
    return;
  // Two raised halves over the entry's right end, each with a triangle
  // pointing the way it steps.
  for (bool up : {true, false}) {
    const kesh::Rectangle r = up ? getUpArea() : getDownArea();
    ui->drawFrame(r, getState());
    const float cx = r.position.x + r.size.x / 2.f, cy = r.position.y + r.size.y / 2.f;
    const float w = std::max(std::floor(r.size.x / 4.f), 2.f), h = std::max(std::floor(r.size.y / 4.f), 1.f);
    gl->setColor(kesh::ColorRGBA(ui->getTextColor(), isUsable() ? 1.f : 0.4f));
    if (up)
      gl->fillTriangle(kesh::Vector2(cx - w, cy - h), kesh::Vector2(cx + w, cy - h), kesh::Vector2(cx, cy + h));
    else
      gl->fillTriangle(kesh::Vector2(cx - w, cy + h), kesh::Vector2(cx, cy - h), kesh::Vector2(cx + w, cy + h));
  }
  ui->popClipArea();
}

void NumberField::setValue(double newValue) {
  value = std::clamp(newValue, minimum, maximum);
  if (!typed)
    showValue();
}

void NumberField::setRange(double newMinimum, double newMaximum) {
  minimum = newMinimum;
  // std::clamp needs ordered bounds, so a range of 5 to 3 becomes 5 to 5.
  maximum = std::max(newMinimum, newMaximum);
  setValue(value);
}

void NumberField::showValue() {
  typed = false;
  // An unchanged text is left alone: setText would end a selection.
  const std::string text = formatNumber(value, decimals);
  if (text != getText())
    setText(text);
}

void NumberField::changeTo(double newValue) {
  newValue = std::clamp(newValue, minimum, maximum);
  const bool changed = newValue != value;
  value = newValue;
  // Comes before the signal, so that a slot reads matching text and value, and a setValue made
  // from the slot shows at once because typed is cleared.
  showValue();
  setCaretPosition(unsigned(getText().size()));
  if (changed)
    valueChangedSignal.emit(*this);
}

// Counts from the stored value, not from typed text: with 2 stored and 7 typed, a step of 1 up
// gives 3.
void NumberField::stepValue(int direction) {
  if (!(step > 0.0) || direction == 0)
    return;
  // To the next multiple of the step on that side; a value within a
  // millionth of a step of one counts as on it.
  const double k = value / step;
  // 1.03 by 0.1 gives k = 10.3: up is 10 + 1 = 11, so 1.1, and down is 11 - 1 = 10, so 1.0. The
  // margin keeps a quotient such as 10.9999999 from counting as below 11, which would make the
  // step up stand still.
  const double next = direction > 0 ? std::floor(k + 1e-6) + 1.0 : std::ceil(k - 1e-6) - 1.0;
  changeTo(next * step);
}

bool NumberField::takeText() {
  const std::string& text = getText();
  const char* begin = text.c_str();
  char* end = nullptr;
  const double typed = std::strtod(begin, &end);
  while (end && (*end == ' ' || *end == '\t'))
    end++;
  // No digits, leftover characters, and infinities or NaN, which strtod also reads, all bring the
  // stored value back.
  if (end == begin || !end || *end != '\0' || !std::isfinite(typed)) {
    showValue();
    return false;
  }
  changeTo(typed);
  return true;
}

void NumberField::onClicked(Widget&, const kesh::Vector2& position, unsigned button, bool pressed) {
  if (button != 0 || !pressed)
    return;
  if (getUpArea().contains(position))
    stepValue(1);
  else if (getDownArea().contains(position))
    stepValue(-1);
}

void NumberField::onKey(Widget&, GL::Key key, bool pressed) {
  if (!pressed)
    return;
  if (key == GL::ENTER)
    (void)takeText();
  else if (key == GL::UP)
    stepValue(1);
  else if (key == GL::DOWN)
    stepValue(-1);
}

void NumberField::onFocus(Widget&, bool activated) {
  // What was typed and not entered is dropped; the whole number is
  // selected on the way in, so that typing replaces it.
  showValue();
  if (activated) {
    setCaretPosition(unsigned(getText().size()));
    selectAll();
  }
}

}  // namespace tovel::UI
