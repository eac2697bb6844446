#pragma once

#include <tovel/GL/Canvas.h>

#include <kesh/Ptr.h>
#include <kesh/Ref.h>

#include <cstdint>
#include <vector>

namespace tovel::GL {

class Texture;

// An offscreen render target of any size the driver allows, larger than
// the screen too: a framebuffer object with an 8-bit RGBA colour buffer
// and a 24-bit depth buffer. Areas and boxes work as on the screen canvas,
// against the framebuffer's own size. Made and deleted while the context
// that made it is current; it does not outlive that context.
class FramebufferCanvas : public Canvas {
public:
  // Null, with the reason logged, without a context, without framebuffer
  // objects, for a zero side, or for a size beyond the driver's limit.
  [[nodiscard]] static kesh::Ptr<FramebufferCanvas> create(unsigned width, unsigned height);
  // A canvas that draws into level 0 of `colour` (a Texture::createTarget
  // texture), of its size, with a depth buffer of its own; it holds a
  // reference to the texture. Null, with the reason logged, as above.
  [[nodiscard]] static kesh::Ptr<FramebufferCanvas> create(Texture& colour);
  ~FramebufferCanvas() override;

  unsigned getPhysicalWidth() const override { return width; }
  unsigned getPhysicalHeight() const override { return height; }

  // Copies the colour buffer into `pixels` as RGBA bytes, width × height
  // pixels, top row first (the order images and encoders take). Works
  // whether or not the canvas is current; afterwards the current canvas's
  // framebuffer (Canvas::getFramebuffer; the window's when no canvas is
  // current) is bound for reading again.
  void readPixels(std::vector<std::uint8_t>& pixels) const;

  // Copies the colour buffer into the window's framebuffer with its bottom
  // left corner at window pixel (x, y), one pixel for one, and leaves the
  // window's framebuffer bound. Turns the scissor test off through the
  // state cache, since it would clip the copy.
  void copyToWindow(int x, int y) const;

  unsigned getFramebuffer() const override { return framebuffer; }

  // begin() binds the framebuffer, end() binds the window's again.
  void prepare() override;
  void finish() override;

private:
  FramebufferCanvas(unsigned width, unsigned height);
  [[nodiscard]] static kesh::Ptr<FramebufferCanvas> make(unsigned width, unsigned height, Texture* colour);

  unsigned width;
  unsigned height;
  unsigned framebuffer = 0;
  unsigned colorBuffer = 0;
  unsigned depthBuffer = 0;
  kesh::Ref<Texture> colourTexture;
};

}  // namespace tovel::GL
