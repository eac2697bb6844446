#pragma once

#include <tovel/GL/RenderPass.h>
#include <tovel/show/Blend.h>

namespace tovel::GL {
class Texture;
}

namespace tovel::show {

// Draws a texture of premultiplied colours over the whole viewport of the
// current canvas with a blend mode and an opacity (Blend.h): the last step
// of every effect that draws through a target of its own. The pass is the
// compositor's, so a frame that composites as the last did sends no state
// but the texture it names.
class Compositor {
public:
  Compositor();
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  // Nothing is drawn at an opacity of 0 or less. `exact` samples the
  // nearest texel: pixel for pixel where the texture has the viewport's
  // size, so a target of the canvas's size changes nothing of what was
  // drawn into it; else linear. Logged and nothing drawn without a
  // renderer.
  void draw(GL::Texture& texture, BlendMode mode, float opacity, bool exact);

private:
  GL::RenderPass pass;
};

}  // namespace tovel::show
