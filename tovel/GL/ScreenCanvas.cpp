/*
 * Takes the window's size from the current context and turns viewport and clip areas, given as
 * fractions of the target, into whole-pixel boxes.
 */
#include <tovel/GL/ScreenCanvas.h>

#include <tovel/GL/Context.h>

#include <cmath>

namespace tovel::GL {

unsigned ScreenCanvas::getPhysicalWidth() const {
  Context* context = Context::get();
  return context ? context->getWidth() : 0;
}

unsigned ScreenCanvas::getPhysicalHeight() const {
  Context* context = Context::get();
  return context ? context->getHeight() : 0;
}

PixelBox ScreenCanvas::viewportBox(const kesh::Rectangle& viewport, unsigned width,
                                   unsigned height) {
  float w = float(width), h = float(height);
  return {int(viewport.position.x * w), int(viewport.position.y * h), int(viewport.size.x * w),
          int(viewport.size.y * h)};
}

PixelBox ScreenCanvas::scissorBox(const kesh::Rectangle& clip, const kesh::Rectangle& viewport,
                                  unsigned width, unsigned height, bool& enabled) {
  float sx = viewport.position.x + viewport.size.x * clip.position.x;
  float sy = viewport.position.y + viewport.size.y * clip.position.y;
  float sw = viewport.size.x * clip.size.x;
  float sh = viewport.size.y * clip.size.y;
  enabled = !(sx == 0.f && sy == 0.f && sw == 1.f && sh == 1.f);
  float w = float(width), h = float(height);
  // With a width of 101 and sx = sw = 0.5, both products are 50.5: the box starts at 50 and is 51
  // wide, reaching 101, where truncating both, as viewportBox does, would end it at 100.
  return {int(std::floor(w * sx)), int(std::floor(h * sy)), int(std::ceil(w * sw)),
          int(std::ceil(h * sh))};
}

void ScreenCanvas::prepare() {}

void ScreenCanvas::finish() {}

}  // namespace tovel::GL
