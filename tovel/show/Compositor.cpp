/*
 * Draws a premultiplied texture over the current viewport by applying its own pass to a quad. The
 * constructor fixes the state that no draw changes; draw() sets the rest, which is the blend
 * factors, the opacity colour, the texture and the filter.
 */
#include <tovel/show/Compositor.h>

#include <tovel/GL/Renderer.h>
#include <tovel/GL/StateCacheCalls.h>
#include <tovel/show/CanvasQuad.h>

#include <kesh/Log.h>

namespace tovel::show {

Compositor::Compositor() {
  // The quad must cover the canvas whatever depth lies there, and must leave that depth as it was.
  pass.setDepthTesting(false);
  pass.setDepthWriting(false);
  GL::TextureLayer& layer = pass.createTextureLayer();
  layer.setCombineMode(GL_MODULATE);
  layer.setAddressMode(GL_CLAMP_TO_EDGE);
}

void Compositor::draw(GL::Texture& texture, BlendMode mode, float opacity, bool exact) {
  if (opacity <= 0.f)
    return;
  GL::Renderer* renderer = GL::Renderer::get();
  if (!renderer) {
    kesh::Log::error("Cannot composite without a renderer");
    return;
  }
  setBlendFactors(pass, mode);
  // The colour modulates every channel: the premultiplied texel at the
  // opacity is itself premultiplied.
  pass.setDefaultColor(kesh::ColorRGBA(opacity, opacity, opacity, opacity));
  GL::TextureLayer& layer = pass.getTextureLayer(0);
  if (layer.getTexture() != &texture)
    layer.setTexture(&texture);
  const unsigned filter = exact ? GL_NEAREST : GL_LINEAR;
  if (layer.getMinFilter() != filter) {
    layer.setMinFilter(filter);
    layer.setMagFilter(filter);
  }
  const CanvasQuad quad(*renderer);
  pass.apply();
  quad.draw();
}

}  // namespace tovel::show
