#include <tovel/show/TextureProperty.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>

namespace tovel::show {

std::string TextureKey::getValueText() const {
  return texture ? texture->getName() : std::string();
}

void TextureKey::setValueText(const std::string& text) {
  texture = nullptr;
  if (text.empty())
    return;
  try {
    texture = GL::Texture::readInstance(text);
  } catch (const kesh::Exception& e) {
    kesh::Log::error("%s", e.what());
  }
}

}  // namespace tovel::show
