/*
 * Holds the settings of one texture unit as plain values and issues no GL calls. The dirty flag
 * starts out true, so a new layer counts as changed. The setters raise it without comparing
 * values, so it tells that a setter ran, not that something differs.
 */
#include <tovel/GL/TextureLayer.h>

#include <GL/gl.h>

namespace tovel::GL {

TextureLayer::TextureLayer(unsigned unit)
    : combineMode(GL_MODULATE),
      minFilter(GL_LINEAR_MIPMAP_LINEAR),
      magFilter(GL_LINEAR),
      addressMode(GL_REPEAT),
      unit(unit) {}

void TextureLayer::setTexture(Texture* newTexture) {
  // The layer's reference moves from the old texture to the new one here.
  texture = newTexture;
  dirty = true;
}

void TextureLayer::setSphereMapped(bool enabled) {
  sphereMapped = enabled;
  dirty = true;
}

void TextureLayer::setCombineMode(unsigned mode) {
  combineMode = mode;
  dirty = true;
}

void TextureLayer::setCombineColor(const kesh::ColorRGBA& color) {
  combineColor = color;
  dirty = true;
}

void TextureLayer::setSamplerName(const std::string& name) {
  samplerName = name;
  dirty = true;
}

void TextureLayer::setMinFilter(unsigned filter) {
  minFilter = filter;
  dirty = true;
}

void TextureLayer::setMagFilter(unsigned filter) {
  magFilter = filter;
  dirty = true;
}

void TextureLayer::setAddressMode(unsigned mode) {
  addressMode = mode;
  dirty = true;
}

}  // namespace tovel::GL
