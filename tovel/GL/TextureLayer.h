#pragma once

#include <tovel/GL/Texture.h>

#include <kesh/Color.h>
#include <kesh/Ref.h>

#include <string>

namespace tovel::GL {

// What one texture unit does while a pass draws: its texture (none turns
// the unit off), how the texture combines with the incoming colour, how
// it is sampled, and the GLSL sampler uniform that reads the unit. GL enums
// are held as unsigned; the defaults are GL_MODULATE, GL_LINEAR_MIPMAP_LINEAR,
// GL_LINEAR and GL_REPEAT.
class TextureLayer {
public:
  explicit TextureLayer(unsigned unit = 0);

  // The texture unit the layer drives: its index in its pass.
  unsigned getUnit() const { return unit; }
  bool isDirty() const { return dirty; }
  Texture* getTexture() const { return texture.get(); }
  bool isSphereMapped() const { return sphereMapped; }
  unsigned getCombineMode() const { return combineMode; }
  const kesh::ColorRGBA& getCombineColor() const { return combineColor; }
  const std::string& getSamplerName() const { return samplerName; }
  unsigned getMinFilter() const { return minFilter; }
  unsigned getMagFilter() const { return magFilter; }
  unsigned getAddressMode() const { return addressMode; }

  // Each setter marks the layer dirty. The layer holds a reference to its
  // texture; null turns the unit off.
  void setTexture(Texture* newTexture);
  void setSphereMapped(bool enabled);
  // GL_REPLACE, GL_MODULATE, GL_DECAL or GL_BLEND.
  void setCombineMode(unsigned mode);
  void setCombineColor(const kesh::ColorRGBA& color);
  // Empty: the unit is bound to no sampler uniform.
  void setSamplerName(const std::string& name);
  // A mipmap filter on a texture without mipmaps is applied as its
  // non-mipmap kind (GL_LINEAR_MIPMAP_LINEAR as GL_LINEAR).
  void setMinFilter(unsigned filter);
  void setMagFilter(unsigned filter);
  // GL_REPEAT or GL_CLAMP, for S and T.
  void setAddressMode(unsigned mode);

private:
  friend class StateCache;

  bool dirty = true;
  kesh::Ref<Texture> texture;
  bool sphereMapped = false;
  unsigned combineMode;
  kesh::ColorRGBA combineColor{1.f, 1.f, 1.f, 1.f};
  std::string samplerName;
  unsigned minFilter;
  unsigned magFilter;
  unsigned addressMode;
  unsigned unit;
};

}  // namespace tovel::GL
