/*
 * Fills the current canvas with one texture multiplied by a grey. init() sets up the render pass
 * once, update() writes the tint and texture for the effect's local time into it, and render()
 * applies it as it stands, so a frame shows what the last update() chose.
 */
#include <tovel/show/ImageEffect.h>

#include <tovel/GL/Renderer.h>
#include <tovel/GL/StateCacheCalls.h>
#include <tovel/show/CanvasQuad.h>

#include <kesh/Log.h>

namespace tovel::show {

using GL::Renderer;

ImageEffect::ImageEffect(EffectType& type, const std::string& name) : Effect(type, name) {}

bool ImageEffect::init() {
  for (std::size_t i = 0; i < image.getKeyCount(); i++)
    if (!image.getKeyValue(i))
      return false;
  pass.setDefaultColor(kesh::ColorRGBA(1.f, 1.f, 1.f, 1.f));
  pass.setDepthTesting(false);
  pass.setDepthWriting(false);
  // update() reaches this layer as index 0.
  GL::TextureLayer& layer = pass.createTextureLayer();
  // The texture is multiplied by the pass colour: at an "Alpha" of 0.5 a texel of 0.8 comes out as
  // 0.4.
  layer.setCombineMode(GL_MODULATE);
  layer.setMinFilter(GL_NEAREST);
  layer.setMagFilter(GL_NEAREST);
  return true;
}

void ImageEffect::update(double) {
  const float a = alpha.getValue(getElapsed());
  pass.setDefaultColor(kesh::ColorRGBA(a, a, a, 1.f));
  // An effect made directly rather than through its type has no layer.
  if (pass.getTextureLayerCount() > 0)
    pass.getTextureLayer(0).setTexture(image.getValue(getElapsed()));
}

void ImageEffect::render() {
  Renderer* renderer = Renderer::get();
  if (!renderer) {
    kesh::Log::error("Cannot render image effect without renderer");
    return;
  }
  const CanvasQuad quad(*renderer);
  pass.apply();
  quad.draw();
}

}  // namespace tovel::show
