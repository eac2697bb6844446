#include <tovel/GL/InsetCanvas.h>

#include <tovel/GL/Context.h>
#include <tovel/GL/FramebufferCanvas.h>
#include <tovel/GL/StateCache.h>

#include <cmath>

namespace tovel::GL {

InsetCanvas::InsetCanvas() : windowArea(0.f, 0.f, 1.f, 1.f) {}

InsetCanvas::~InsetCanvas() = default;

void InsetCanvas::setWindowArea(const kesh::Rectangle& area) {
  windowArea = area;
  windowArea.clipBy(kesh::Rectangle(0.f, 0.f, 1.f, 1.f));
}

PixelBox InsetCanvas::getWindowBox() const {
  Context* context = Context::get();
  if (!context)
    return PixelBox();
  // Each edge down to a pixel edge, so that a widget's area that starts
  // inside a pixel covers it. An edge within a sixty-fourth of a pixel
  // edge is on it: dividing a whole-pixel area by the window's size and
  // multiplying back may leave it just below.
  const float w = float(context->getWidth()), h = float(context->getHeight());
  auto edge = [](float pixels) { return int(std::floor(pixels + 1.f / 64.f)); };
  const int x0 = edge(windowArea.position.x * w), y0 = edge(windowArea.position.y * h);
  const int x1 = edge((windowArea.position.x + windowArea.size.x) * w);
  const int y1 = edge((windowArea.position.y + windowArea.size.y) * h);
  return {x0, y0, x1 - x0, y1 - y0};
}

unsigned InsetCanvas::getPhysicalWidth() const {
  const PixelBox box = getWindowBox();
  return box.width > 0 && box.height > 0 ? unsigned(box.width) : 0;
}

unsigned InsetCanvas::getPhysicalHeight() const {
  const PixelBox box = getWindowBox();
  return box.width > 0 && box.height > 0 ? unsigned(box.height) : 0;
}

PixelBox InsetCanvas::getScissorBox(bool& enabled) const {
  if (!target) {
    enabled = true;
    return PixelBox();
  }
  return Canvas::getScissorBox(enabled);
}

unsigned InsetCanvas::getFramebuffer() const {
  return target ? target->getFramebuffer() : 0;
}

void InsetCanvas::prepare() {
  const unsigned width = getPhysicalWidth(), height = getPhysicalHeight();
  if (target && (target->getPhysicalWidth() != width || target->getPhysicalHeight() != height))
    target.reset();
  if (!target && width > 0 && (width != failedWidth || height != failedHeight)) {
    // Made while the window's framebuffer is bound: create() restores it.
    target = FramebufferCanvas::create(width, height);
    if (!target)
      failedWidth = width, failedHeight = height;
  }
  if (!target)
    return;
  target->prepare();
  // Each frame starts black, as the window's part did under the
  // interface, whatever the frame before left.
  StateCache& cache = Context::get()->getStateCache();
  cache.setScissor(false, PixelBox());
  const kesh::ColorRGBA black(0.f, 0.f, 0.f, 1.f);
  cache.clear(&black, true);
}

void InsetCanvas::finish() {
  if (!target)
    return;
  const PixelBox box = getWindowBox();
  target->copyToWindow(box.x, box.y);
}

}  // namespace tovel::GL
