#pragma once

namespace tovel::GL {

// A box of whole pixels as OpenGL takes viewports and scissors: from (x, y)
// at the bottom left, width by height.
struct PixelBox {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelBox&) const = default;
};

}  // namespace tovel::GL
