#pragma once

#include <tovel/GL/Canvas.h>

namespace tovel::GL {

// The window's framebuffer. Its physical size is the context's current
// client size (0 by 0 without a context). Without a context it still
// takes part in begin()/end(), but sends nothing to OpenGL and logs why.
class ScreenCanvas : public Canvas {
public:
  ScreenCanvas() = default;

  unsigned getPhysicalWidth() const override;
  unsigned getPhysicalHeight() const override;

  // The viewport box for a relative viewport area on a W by H target:
  // each value truncated.
  static PixelBox viewportBox(const kesh::Rectangle& viewport, unsigned width, unsigned height);
  // The scissor box for a relative clip area mapped into the viewport:
  // position floored, size rounded up. enabled is false exactly when the
  // mapped area is the whole target.
  static PixelBox scissorBox(const kesh::Rectangle& clip, const kesh::Rectangle& viewport,
                             unsigned width, unsigned height, bool& enabled);

  void prepare() override;
  void finish() override;
};

}  // namespace tovel::GL
