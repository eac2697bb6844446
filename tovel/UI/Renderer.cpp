/*
 * Creates the widget renderer and paints for the widgets: clip areas, filled boxes with an
 * outline, and lines of text. create() runs init() and makes the object current only when that
 * succeeds, so the drawing methods can rely on the font and the input being there. Clip areas go
 * to the current canvas, while boxes and text go through GL::Renderer, whose colour is put back
 * after each. A widget brackets its drawing with pushClipArea() and popClipArea(), popping only
 * after a push that returned true.
 */
#include <tovel/UI/Renderer.h>

#include <tovel/GL/Canvas.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/RenderPass.h>
#include <tovel/GL/Renderer.h>
#include <tovel/UI/WidgetInput.h>
#include <tovel/render/Font.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>

#include <algorithm>

namespace tovel::UI {

namespace {

GL::Canvas& currentCanvas() {
  GL::Canvas* canvas = GL::Canvas::getCurrent();
  // Throwing here lets the callers use the reference without a test of their own.
  if (!canvas)
    throw kesh::Exception("Cannot render without a current canvas");
  return *canvas;
}

// The factor multiplies the fill colour only. The widget grey of 0.7 becomes 0.56 when disabled
// and 0.84 when active.
float shade(WidgetState state) {
  switch (state) {
    case STATE_DISABLED:
      return 0.8f;
    case STATE_ACTIVE:
      return 1.2f;
    default:
      return 1.f;
  }
}

}  // namespace

Renderer* Renderer::current = nullptr;

Renderer::Renderer() = default;

// Not current while its input and the widgets' state go.
Renderer::~Renderer() {
  // A later create() may have made another renderer current, and that one must stay.
  if (current == this)
    current = nullptr;
}

kesh::Ptr<Renderer> Renderer::create() {
  kesh::Ptr<Renderer> renderer(new Renderer());
  if (!renderer->init())
    return nullptr;
  current = renderer.get();
  return renderer;
}

bool Renderer::init() {
  if (!GL::Context::get()) {
    kesh::Log::error("Cannot create the widget renderer without an OpenGL context");
    return false;
  }
  // Context and font are checked before the input is made, so a failed init() leaves no widget
  // input behind.
  defaultFont = render::Font::readInstance("default");
  if (!defaultFont) {
    kesh::Log::error("Failed to load default font");
    return false;
  }
  // A plain pointer to the font that defaultFont holds; it must be set anew if defaultFont is ever
  // replaced.
  currentFont = defaultFont.get();
  input = new WidgetInput(*GL::Context::get());
  widgetColor = kesh::ColorRGB(0.7f, 0.7f, 0.7f);
  textColor = kesh::ColorRGB(0.f, 0.f, 0.f);
  wellColor = kesh::ColorRGB(0.84f, 0.84f, 0.84f);
  selectionColor = kesh::ColorRGB(0.3f, 0.3f, 0.3f);
  selectedTextColor = kesh::ColorRGB(1.f, 1.f, 1.f);
  return true;
}

float Renderer::getEm() const {
  return defaultFont->getHeight();
}

float Renderer::getTextWidth(const std::string& text) const {
  return defaultFont->getTextMetrics(text).size.x;
}

bool Renderer::pushClipArea(const kesh::Rectangle& area) {
  GL::Canvas& canvas = currentCanvas();
  // The canvas takes the area as fractions of its physical size. On a canvas 1600 pixels wide, an
  // area at x = 400 with width 800 becomes 0.25 and 0.5.
  const float width = float(canvas.getPhysicalWidth());
  const float height = float(canvas.getPhysicalHeight());
  const kesh::Rectangle relative(area.position.x / width, area.position.y / height, area.size.x / width,
                                 area.size.y / height);
  // The canvas applies the new top at once, as it is current.
  return canvas.pushScissorArea(relative);
}

void Renderer::popClipArea() {
  currentCanvas().popScissorArea();
}

void Renderer::drawWell(const kesh::Rectangle& area, WidgetState state) {
  drawBox(area, wellColor, state);
}

void Renderer::drawFrame(const kesh::Rectangle& area, WidgetState state) {
  drawBox(area, widgetColor, state);
}

void Renderer::drawBox(const kesh::Rectangle& area, const kesh::ColorRGB& color, WidgetState state) {
  // A negative size reaches left or down from the position: x = 10 with width -4 covers 6 to 10.
  const float minX = std::min(area.position.x, area.position.x + area.size.x);
  const float maxX = std::max(area.position.x, area.position.x + area.size.x);
  const float minY = std::min(area.position.y, area.position.y + area.size.y);
  const float maxY = std::max(area.position.y, area.position.y + area.size.y);
  if (maxX - minX < 1.f || maxY - minY < 1.f)
    return;
  // Asked for only after the size test, so a box too small to draw does not throw without a
  // canvas.
  GL::Canvas& canvas = currentCanvas();
  GL::Renderer* gl = GL::Renderer::get();
  if (!gl) {
    kesh::Log::error("Cannot draw widgets without a renderer");
    return;
  }
  const float factor = shade(state);
  // Colour and line width belong to the shared GL::Renderer and its pass. Both are saved before
  // the first change, because later drawing would otherwise inherit the outline's black and its
  // width.
  const kesh::ColorRGBA previousColor = gl->getColor();
  GL::RenderPass& pass = gl->getPass();
  const float previousWidth = pass.getLineWidth();
  // The fill covers exactly the pixel columns minX to maxX - 1 and rows
  // minY to maxY - 1, and the outline is the one-pixel border on its inner
  // edge: the pixels a line through the centres of the outermost pixels
  // would light.
  const kesh::Rectangle box(minX, minY, maxX - minX, maxY - minY);
  gl->setColor(kesh::ColorRGBA(color.r * factor, color.g * factor, color.b * factor, 1.f));
  gl->fillRectangle(box);
  gl->setColor(kesh::ColorRGBA(0.f, 0.f, 0.f, 1.f));
  // One pixel as a percentage of the canvas height: 0.125 for 800 pixels.
  pass.setLineWidth(100.f / float(canvas.getPhysicalHeight()));
  gl->drawRectangle(box);
  pass.setLineWidth(previousWidth);
  gl->setColor(previousColor);
}

void Renderer::drawText(const kesh::Rectangle& area, const std::string& text, const Alignment& alignment,
                        bool selected) {
  // The metrics give the text's box relative to the pen, so its offset m is taken off again to
  // find the pen. With p.x = 100, a.x = 200, m.x = 2 and s.x = 50, the pen goes to 98 for left,
  // 248 for right and 173 for centred.
  const kesh::Rectangle metrics = currentFont->getTextMetrics(text);
  const kesh::Vector2& m = metrics.position;
  const kesh::Vector2& s = metrics.size;
  const kesh::Vector2& p = area.position;
  const kesh::Vector2& a = area.size;

  float penX;
  switch (alignment.horizontal) {
    case LEFT_ALIGNED:
      penX = p.x - m.x;
      break;
    case RIGHT_ALIGNED:
      penX = (p.x + a.x) - (s.x + m.x);
      break;
    case CENTERED_ON_X:
      penX = (a.x * 0.5f + p.x) - (s.x * 0.5f + m.x);
      break;
    default:
      kesh::Log::error("Invalid horizontal alignment");
      return;
  }

  float penY;
  // y grows upwards, so the top edge is p.y + a.y. With p.y = 10, a.y = 30, m.y = -4 and s.y = 16,
  // the pen goes to 28 for top, 14 for bottom and 21 for centred.
  switch (alignment.vertical) {
    case TOP_ALIGNED:
      penY = (p.y + a.y) - (s.y + m.y);
      break;
    case BOTTOM_ALIGNED:
      penY = p.y - m.y;
      break;
    case CENTERED_ON_Y:
      penY = (a.y * 0.5f + p.y) - (s.y * 0.5f + m.y);
      break;
    default:
      kesh::Log::error("Invalid vertical alignment");
      return;
  }

  const kesh::ColorRGB& color = selected ? selectedTextColor : textColor;
  currentFont->setPenPosition(kesh::Vector2(penX, penY));
  GL::Renderer* gl = GL::Renderer::get();
  // Text can still be drawn without the immediate renderer, through the font's own pass; drawBox()
  // logs an error and gives up in that case.
  if (!gl) {
    currentFont->getPass().setDefaultColor(kesh::ColorRGBA(color, 1.f));
    currentFont->drawText(text);
    return;
  }
  const kesh::ColorRGBA previousColor = gl->getColor();
  gl->setColor(kesh::ColorRGBA(color, 1.f));
  currentFont->drawText(text, *gl);
  gl->setColor(previousColor);
}

}  // namespace tovel::UI
