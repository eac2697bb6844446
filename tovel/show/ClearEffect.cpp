/*
 * Clears the current canvas to the colour at the elapsed time; without a canvas it logs an error
 * and still continues.
 */
#include <tovel/show/ClearEffect.h>

#include <tovel/GL/Canvas.h>

#include <kesh/Log.h>

namespace tovel::show {

void ClearEffect::render() {
  kesh::ColorRGB c = color.getValue(getElapsed());
  if (GL::Canvas* canvas = GL::Canvas::getCurrent()) {
    canvas->clearBuffers(kesh::ColorRGBA(c, 1.f));
  } else {
    kesh::Log::error("Cannot clear non-current canvas");
  }
  Effect::render();
}

}  // namespace tovel::show
