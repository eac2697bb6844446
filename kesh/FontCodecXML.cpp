/*
 * Builds a font from the attributes of a font element. onBeginElement does the work and keeps the
 * result in a member until finish hands it over. begin has to come first, because the name it
 * stores is the one checked for duplicates and given to the font.
 */
#include <kesh/FontCodecXML.h>

#include <kesh/Image.h>
#include <kesh/Log.h>

namespace kesh {

FontCodecXML::FontCodecXML() : XML::Codec<Font>("XML font codec") {
  addSuffix("font");
}

void FontCodecXML::clear() {
  font.reset();
  fontName.clear();
}

void FontCodecXML::begin(const std::string& name) {
  fontName = name;
}

Font* FontCodecXML::finish(const std::string& name) {
  if (!font) {
    Log::error("No font element in file for font %s", name.c_str());
    return nullptr;
  }
  // The member gives up ownership here, so a later clear cannot release the font the caller now
  // holds.
  return font.release();
}

bool FontCodecXML::onBeginElement(const std::string& name) {
  if (name != "font")
    return true;
  if (font) {
    Log::error("Only one font per file allowed");
    return false;
  }
  const std::string characters = readString("characters");
  if (characters.empty()) {
    Log::error("No characters specified for font");
    return false;
  }
  const std::string imageName = readString("image");
  // A live image is used as it is and stays its owner's; one loaded here
  // is released once the glyphs are cut from it.
  Ref<Image> loaded;
  const Image* image = Image::find(imageName);
  if (!image) {
    loaded = Resource<Image>::load(imageName);
    image = loaded.get();
  }
  if (!image) {
    Log::error("Cannot find image %s for font", imageName.c_str());
    return false;
  }
  if (Font::find(fontName)) {
    Log::error("Font %s already exists", fontName.c_str());
    return false;
  }
  font = Font::create(*image, characters, fontName);
  // When creation gives null, the member stays empty and the element is refused below.
  if (font)
    font->setImagePath(image->getPath());
  return bool(font);
}

bool FontCodecXML::onEndElement(const std::string&) {
  return true;
}

bool FontCodecXML::write(Stream&, const Font&) {
  return false;
}

}  // namespace kesh
