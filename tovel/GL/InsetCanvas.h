#pragma once

#include <tovel/GL/Canvas.h>

#include <kesh/Ptr.h>
#include <kesh/Rectangle.h>

namespace tovel::GL {

class FramebufferCanvas;

// A part of the window drawn as a target of its own: begin() binds an
// offscreen framebuffer of the part's size in pixels and end() copies it
// into its place in the window, pixel for pixel. What is drawn inside
// finds exactly what a whole target of that size offers (a render at that
// size, or play over a window of it): the viewport is the whole
// framebuffer, gl_FragCoord counts from the part's bottom left corner,
// and sizes come out in the part's pixels. The editor's preview is one,
// so that it shows what the demo shows.
//
// The framebuffer is made on the first begin() and made again only when
// the part's size in pixels changes, and begin() clears it to black (depth
// 1) whatever the frame before left there; it lives as long as the canvas, which
// must not outlive the context. A part of no pixels, or one the driver
// cannot give a framebuffer (logged once for each size), draws nothing.
class InsetCanvas : public Canvas {
public:
  InsetCanvas();
  ~InsetCanvas() override;

  // The part of the window, relative to the window's size as viewport
  // areas are ((0, 0) bottom left to (1, 1) top right), clipped to it.
  // Takes effect at the next begin().
  void setWindowArea(const kesh::Rectangle& area);
  const kesh::Rectangle& getWindowArea() const { return windowArea; }
  // The window's pixels the part covers: the area on the context's current
  // window size, each edge down to a pixel edge (one that lies within
  // 1/64 of a pixel above it counts as on it). Empty without a context.
  PixelBox getWindowBox() const;

  // The size of getWindowBox().
  unsigned getPhysicalWidth() const override;
  unsigned getPhysicalHeight() const override;
  // Nothing passes the scissor while there is no framebuffer to draw into,
  // so that a clear cannot reach the window.
  PixelBox getScissorBox(bool& enabled) const override;
  unsigned getFramebuffer() const override;

  void prepare() override;
  void finish() override;

private:
  kesh::Rectangle windowArea;
  kesh::Ptr<FramebufferCanvas> target;
  // The size a framebuffer could not be made for: not tried again.
  unsigned failedWidth = 0, failedHeight = 0;
};

}  // namespace tovel::GL
