#include <tovel/show/ImageEffect.h>

#include <tovel/GL/Context.h>
#include <tovel/GL/Renderer.h>
#include <tovel/GL/StateCacheCalls.h>

#include <kesh/Log.h>

namespace tovel::show {

using GL::Renderer;
namespace counted = GL::counted;

ImageEffect::ImageEffect(EffectType& type, const std::string& name) : Effect(type, name) {}

bool ImageEffect::init() {
  for (const PropertyKey* key : image.getKeys())
    if (!static_cast<const TextureKey*>(key)->getValue())
      return false;
  pass.setDefaultColor(kesh::ColorRGBA(1.f, 1.f, 1.f, 1.f));
  pass.setDepthTesting(false);
  pass.setDepthWriting(false);
  GL::TextureLayer& layer = pass.createTextureLayer();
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
  // A unit square over the whole viewport of the current canvas. While no
  // module has the matrices changed they are the identity, and the
  // viewport is the square from -1 to 1: no projection to set up.
  GL::Context* context = GL::Context::get();
  const bool identity = context && context->getStateCache().areMatricesIdentity();
  const float low = identity ? -1.f : 0.f;
  if (!identity)
    renderer->begin(kesh::Vector2(1.f, 1.f));
  pass.apply();
  counted::begin(GL_QUADS);
  counted::textureCoordinate(1.f, 1.f);
  counted::vertex(1.f, 1.f);
  counted::textureCoordinate(0.f, 1.f);
  counted::vertex(low, 1.f);
  counted::textureCoordinate(0.f, 0.f);
  counted::vertex(low, low);
  counted::textureCoordinate(1.f, 0.f);
  counted::vertex(1.f, low);
  counted::end();
  if (!identity)
    renderer->end();
}

}  // namespace tovel::show
