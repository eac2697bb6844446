#pragma once

#include <tovel/GL/Texture.h>
#include <tovel/show/Property.h>

#include <kesh/Ref.h>

namespace tovel::show {

// The handle of a key holding a texture, or none. The key keeps its
// texture alive.
class TextureKey : public StoredKey<kesh::Ref<GL::Texture>> {
public:
  using StoredKey::StoredKey;

  GL::Texture* getValue() const { return StoredKey::getValue().get(); }
  void setValue(GL::Texture* texture) { StoredKey::setValue(kesh::Ref<GL::Texture>(texture)); }
  static GL::Texture* valueOf(const kesh::Ref<GL::Texture>& stored) { return stored.get(); }
};

// A texture that changes at each key: no blending, a key's texture holds
// until the next key. Without keys, none.
class TextureProperty : public PropertyTemplate<TextureKey, GL::Texture*> {
public:
  using PropertyTemplate::PropertyTemplate;

  GL::Texture* getDefaultValue() const final { return nullptr; }
  bool isInterpolated() const override { return false; }
  GL::Texture* interpolate(const kesh::Ref<GL::Texture>& a, const kesh::Ref<GL::Texture>&, float) const final {
    return a.get();
  }

  // The texture's registry name; empty without a texture.
  std::string formatValue(const kesh::Ref<GL::Texture>& value) const override;
  // The texture of that name (GL::Texture::readInstance: a live texture,
  // or one made from the image of that name); none for an empty text or a
  // name that cannot be loaded, whose reason the texture and image
  // resources log. A live texture of that name made without exactly the
  // mipmapped flags is a file naming the wrong texture: "Flags differ for
  // cached texture" is logged as an error and the key holds none. Needs
  // an OpenGL context to make a texture.
  void parseValue(const std::string& text, kesh::Ref<GL::Texture>& value) override;
};

}  // namespace tovel::show
