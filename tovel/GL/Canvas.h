#pragma once

#include <tovel/GL/PixelBox.h>

#include <kesh/Color.h>
#include <kesh/Rectangle.h>

namespace tovel::GL {

// A render target: a physical pixel area, a viewport area inside it and a
// stack of scissor areas. Areas are relative to the physical size, (0, 0)
// bottom left to (1, 1) top right. Exactly one canvas is current between
// its begin() and end(); drawing modules draw into the current canvas.
class Canvas {
public:
  virtual ~Canvas();

  // The current canvas, or null.
  static Canvas* getCurrent();

  // Throws "Cannot nest canvases" when a canvas is current already.
  void begin();
  // Throws "Cannot end non-current canvas" unless this one is current.
  void end();
  // Makes this canvas current inside the current one, which stays begun
  // but takes no drawing until endInside() makes it current again, its
  // framebuffer bound and its areas sent anew (a pass drawing into a
  // texture that the outer canvas then shows). Nests to any depth.
  // Throws "Cannot nest canvases" when this one is current or outer
  // already, and "Cannot begin canvas inside none" without a current one.
  void beginInside();
  // Throws "Cannot end non-current canvas" unless this one is current
  // after beginInside().
  void endInside();

  // Pushes the area clipped by the current top; false, and nothing
  // pushed, when they do not meet. Applied at once when current, unless
  // the scissor is held.
  bool pushScissorArea(const kesh::Rectangle& area);
  // The bottom entry (the whole canvas) cannot be popped: throws
  // "Cannot pop empty scissor clip stack".
  void popScissorArea();

  // While held (holds nest), pushes and pops change the stack but send
  // nothing: the holder, the batching renderer, sends the scissor boxes
  // with its draw calls and leaves OpenGL on the top of the stack
  // whenever it hands back control (GL::Renderer::flush).
  void holdScissor() { scissorHolds++; }
  void releaseScissor() { scissorHolds -= scissorHolds > 0 ? 1 : 0; }
  bool isScissorHeld() const { return scissorHolds > 0; }

  // Stored clipped to the canvas (an area wholly outside is kept as it
  // is); applied at once when current.
  void setViewportArea(const kesh::Rectangle& area);
  const kesh::Rectangle& getViewportArea() const { return viewportArea; }

  // Only on the current canvas; the colour-buffer and depth-buffer state
  // they touch is restored afterwards (StateCache::clear).
  void clearColorBuffer(const kesh::ColorRGBA& color);
  void clearDepthBuffer();
  // Both at once: one pass over the pixels instead of two.
  void clearBuffers(const kesh::ColorRGBA& color);

  virtual unsigned getPhysicalWidth() const = 0;
  virtual unsigned getPhysicalHeight() const = 0;
  // Called by begin() before the areas are applied, and by end().
  virtual void prepare() = 0;
  virtual void finish() = 0;
  // Sends the scissor state for the top of the clip stack, through the
  // context's state cache (getScissorBox). Without a context it logs and
  // sends nothing.
  virtual void applyScissor();
  // The pixel box applyScissor() sends for the top of the clip stack;
  // enabled is false when it is the whole target (the test is off). By
  // default the top mapped into the viewport of the physical size
  // (ScreenCanvas::scissorBox).
  virtual PixelBox getScissorBox(bool& enabled) const;
  // Sends the viewport (ScreenCanvas::viewportBox of the physical size),
  // then the scissor, through the state cache as applyScissor().
  virtual void applyViewport();
  // The framebuffer object drawing goes to between begin() and end(); 0,
  // the window's, by default.
  virtual unsigned getFramebuffer() const { return 0; }

  const kesh::RectClipStack& getScissorStack() const { return scissorStack; }

protected:
  Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

private:
  void clear(const kesh::ColorRGBA* color, bool depth);

  kesh::RectClipStack scissorStack;
  kesh::Rectangle viewportArea;
  unsigned scissorHolds = 0;
  // The canvas this one was begun inside, while it is current.
  Canvas* outer = nullptr;
};

}  // namespace tovel::GL
