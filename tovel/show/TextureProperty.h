#pragma once

#include <tovel/GL/Texture.h>
#include <tovel/show/Property.h>

#include <kesh/Ref.h>

namespace tovel::show {

// A key holding a texture, or none. The key keeps its texture alive.
class TextureKey : public PropertyKey {
public:
  explicit TextureKey(Property& property, double time = 0.0) : PropertyKey(property, time) {}

  // The texture's registry name; empty without a texture.
  std::string getValueText() const override;
  // The texture of that name (GL::Texture::readInstance: a live texture,
  // or one made from the image of that name); none for an empty text or a
  // name that cannot be loaded, whose reason the texture and image
  // resources log. A live texture of that name made without exactly the
  // mipmapped flags is a file naming the wrong texture: "Flags differ for
  // cached texture" is logged as an error and the key holds none. Needs
  // an OpenGL context to make a texture.
  void setValueText(const std::string& text) override;

  GL::Texture* getValue() const { return texture.get(); }
  void setValue(GL::Texture* newTexture) { texture = newTexture; }

private:
  kesh::Ref<GL::Texture> texture;
};

// A texture that changes at each key: no blending, a key's texture holds
// until the next key. Without keys, none.
class TextureProperty : public PropertyTemplate<TextureKey, GL::Texture*> {
public:
  using PropertyTemplate::PropertyTemplate;

  GL::Texture* getDefaultValue() const override { return nullptr; }
  bool isInterpolated() const override { return false; }
  GL::Texture* interpolate(const TextureKey& a, const TextureKey&, float) const override {
    return a.getValue();
  }
};

}  // namespace tovel::show
