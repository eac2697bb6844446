/*
 * Converts a texture key to its text form and back, turning a failed load into a logged error and
 * an empty key.
 */
#include <tovel/show/TextureProperty.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>

namespace tovel::show {

std::string TextureProperty::formatValue(const kesh::Ref<GL::Texture>& value) const {
  return value ? value->getName() : std::string();
}

void TextureProperty::parseValue(const std::string& text, kesh::Ref<GL::Texture>& value) {
  // Cleared first, so empty text or an exception leaves none rather than the previous texture.
  value = nullptr;
  if (text.empty())
    return;
  try {
    value = GL::Texture::readInstance(text);
  } catch (const kesh::Exception& e) {
    kesh::Log::error("%s", e.what());
  }
}

}  // namespace tovel::show
