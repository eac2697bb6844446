/*
 * Keeps an effect's drawing textures and the canvases over them, and swaps their roles by index as
 * show time moves on. A frame calls advance() with its time and ensure() with its size before it
 * draws into the current canvas; a failed ensure() leaves no canvas to draw into. TargetScope
 * brackets the clearing here, and an effect's drawing, so that both work inside another canvas or
 * outside any.
 */
#include <tovel/show/FrameTargets.h>

#include <tovel/GL/FramebufferCanvas.h>

namespace tovel::show {

// The flag is taken before the canvas begins, so that the destructor picks the matching end.
TargetScope::TargetScope(GL::Canvas& canvas) : canvas(canvas), inside(GL::Canvas::getCurrent() != nullptr) {
  if (inside)
    canvas.beginInside();
  else
    canvas.begin();
}

TargetScope::~TargetScope() {
  if (inside)
    canvas.endInside();
  else
    canvas.end();
}

FrameTargets::FrameTargets(unsigned count) : count(count == 1 ? 1 : 2) {}

// The canvases go before their textures.
FrameTargets::~FrameTargets() {
  canvases[0].reset();
  canvases[1].reset();
}

unsigned FrameTargets::getWidth() const {
  return exists() ? canvases[0]->getPhysicalWidth() : 0;
}

unsigned FrameTargets::getHeight() const {
  return exists() ? canvases[0]->getPhysicalHeight() : 0;
}

bool FrameTargets::ensure(unsigned width, unsigned height, GL::Texture::TargetFormat newFormat) {
  if (exists() && getWidth() == width && getHeight() == height && format == newFormat)
    return true;
  canvases[0].reset();
  canvases[1].reset();
  textures[0] = nullptr;
  textures[1] = nullptr;
  for (unsigned i = 0; i < count; i++) {
    textures[i] = GL::Texture::createTarget(width, height, newFormat);
    if (textures[i])
      canvases[i] = GL::FramebufferCanvas::create(*textures[i]);
    if (!canvases[i]) {
      // With no canvas left exists() is false, so the next ensure() tries again even at the same
      // size and format.
      canvases[0].reset();
      canvases[1].reset();
      textures[0] = nullptr;
      textures[1] = nullptr;
      return false;
    }
  }
  format = newFormat;
  // The time stays: the frame being drawn is still the current one.
  clearTextures();
  return true;
}

bool FrameTargets::advance(double time) {
  if (timeKnown && time == lastTime)
    return false;
  // Without a known time nothing is worth keeping: of the times 1.0, 1.0, 1.5 after a clear(),
  // only 1.5 swaps.
  const bool swapped = timeKnown && count == 2;
  if (swapped)
    front = 1 - front;
  timeKnown = true;
  lastTime = time;
  return swapped;
}

void FrameTargets::clear() {
  timeKnown = false;
  clearTextures();
}

void FrameTargets::clearTextures() {
  if (!exists())
    return;
  for (unsigned i = 0; i < count; i++) {
    TargetScope scope(*canvases[i]);
    canvases[i]->clearBuffers(kesh::ColorRGBA(0.f, 0.f, 0.f, 0.f));
  }
}

GL::Texture* FrameTargets::getCurrent() const {
  return textures[front].get();
}

GL::Texture* FrameTargets::getPrevious() const {
  return textures[count == 2 ? 1 - front : front].get();
}

}  // namespace tovel::show
