#include <tovel/GL/Canvas.h>

#include <tovel/GL/Context.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/GL/StateCache.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>

#include <GL/glew.h>

namespace tovel::GL {

namespace {
// Static, not the context's: canvases begin and end without one too (sending nothing); never owning.
Canvas* current = nullptr;
}

Canvas::Canvas() : viewportArea(0.f, 0.f, 1.f, 1.f) {
  scissorStack.push(kesh::Rectangle(0.f, 0.f, 1.f, 1.f));
}

Canvas::~Canvas() {
  // Clearing the pointer keeps getCurrent() from handing out a destroyed canvas. finish() cannot
  // be called here, as the derived part is already gone.
  if (current == this) {
    kesh::Log::error("Destruction of current canvas detected; don't do this");
    current = nullptr;
  }
}

Canvas* Canvas::getCurrent() {
  return current;
}

void Canvas::begin() {
  if (current)
    throw kesh::Exception("Cannot nest canvases");
  // The target is bound before its areas are sent. As current is set last, an exception from
  // either step leaves no canvas current.
  prepare();
  applyViewport();
  current = this;
}

void Canvas::end() {
  if (current != this)
    throw kesh::Exception("Cannot end non-current canvas");
  finish();
  current = nullptr;
}

void Canvas::beginInside() {
  if (!current)
    throw kesh::Exception("Cannot begin canvas inside none");
  for (Canvas* c = current; c; c = c->outer)
    if (c == this)
      throw kesh::Exception("Cannot nest canvases");
  Canvas* around = current;
  current = nullptr;
  begin();
  outer = around;
}

void Canvas::endInside() {
  if (current != this || !outer)
    throw kesh::Exception("Cannot end non-current canvas");
  Canvas* around = outer;
  outer = nullptr;
  end();
  current = around;
  // The outer canvas is still begun: only its framebuffer and its areas
  // need to come back, without the clearing its prepare() may do.
  if (Context::get())
    glBindFramebuffer(GL_FRAMEBUFFER, around->getFramebuffer());
  around->applyViewport();
}

bool Canvas::pushScissorArea(const kesh::Rectangle& area) {
  if (!scissorStack.push(area))
    return false;
  // The entry stays on the stack even when nothing is sent: the holder of the scissor, or the next
  // begin(), takes it from there.
  if (current == this && !scissorHolds)
    applyScissor();
  return true;
}

void Canvas::popScissorArea() {
  // The last entry is the full area pushed by the constructor: with two entries one pop succeeds
  // and a second throws.
  if (scissorStack.getCount() <= 1)
    throw kesh::Exception("Cannot pop empty scissor clip stack");
  scissorStack.pop();
  if (scissorStack.isEmpty())
    throw kesh::Exception("Rectangle clip stack is empty");
  if (current == this && !scissorHolds)
    applyScissor();
}

PixelBox Canvas::getScissorBox(bool& enabled) const {
  return ScreenCanvas::scissorBox(scissorStack.getTop().total, viewportArea, getPhysicalWidth(), getPhysicalHeight(),
                                  enabled);
}

// Every canvas sends its areas through the state cache, so that the cache
// knows what OpenGL holds whichever canvas, screen or framebuffer, came
// last (FramebufferCanvasGL.screenGetsItsViewportBackAfterASmallerFramebuffer).
void Canvas::applyScissor() {
  if (scissorStack.isEmpty())
    throw kesh::Exception("Rectangle clip stack is empty");
  if (!Context::get()) {
    kesh::Log::error("Cannot apply scissor area without OpenGL context");
    return;
  }
  bool enabled = false;
  const PixelBox box = getScissorBox(enabled);
  Context::get()->getStateCache().setScissor(enabled, box);
}

void Canvas::applyViewport() {
  if (!Context::get()) {
    kesh::Log::error("Cannot apply viewport without OpenGL context");
    return;
  }
  Context::get()->getStateCache().setViewport(
      ScreenCanvas::viewportBox(viewportArea, getPhysicalWidth(), getPhysicalHeight()));
  // The scissor box is computed from the viewport area too, so a changed viewport makes the box
  // sent earlier stale.
  applyScissor();
}

void Canvas::setViewportArea(const kesh::Rectangle& area) {
  viewportArea = area;
  // An area wholly outside the canvas stays as it was given.
  viewportArea.clipBy(kesh::Rectangle(0.f, 0.f, 1.f, 1.f));
  if (current == this)
    applyViewport();
}

void Canvas::clearColorBuffer(const kesh::ColorRGBA& color) {
  clear(&color, false);
}

void Canvas::clearDepthBuffer() {
  clear(nullptr, true);
}

void Canvas::clearBuffers(const kesh::ColorRGBA& color) {
  clear(&color, true);
}

void Canvas::clear(const kesh::ColorRGBA* color, bool depth) {
  if (current != this) {
    kesh::Log::error("Cannot clear non-current canvas");
    return;
  }
  if (!Context::get()) {
    kesh::Log::error("Cannot clear canvas without OpenGL context");
    return;
  }
  Context::get()->getStateCache().clear(color, depth);
}

}  // namespace tovel::GL
