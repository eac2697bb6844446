#pragma once

#include <kesh/Font.h>
#include <kesh/Ptr.h>
#include <kesh/Resource.h>
#include <kesh/XML/Codec.h>

#include <string>

namespace kesh {

// Reads bitmap fonts described in XML: the codec "XML font codec", suffix
// "font". A file holds one element naming the glyph image (an image
// resource, found by load) and the characters of its glyphs from left to
// right:
//
//   <font characters="ABC" image="letters"/>
//
// Other elements are ignored. Writing is not supported.
//
// Reading (XML::Codec::read) refuses, with the reason logged: malformed
// XML, a second font element ("Only one font per file allowed"), missing
// characters ("No characters specified for font"), an image that cannot be
// loaded ("Cannot find image %s for font"), the extraction's own refusals,
// a live font of that name ("Font %s already exists") or no font element
// ("No font element in file for font %s").
class FontCodecXML : public XML::Codec<Font> {
public:
  FontCodecXML();

  using XML::Codec<Font>::write;

  // Always false; writes nothing.
  [[nodiscard]] bool write(Stream& stream, const Font& font) override;

protected:
  void clear() override;
  void begin(const std::string& name) override;
  Font* finish(const std::string& name) override;
  bool onBeginElement(const std::string& name) override;
  bool onEndElement(const std::string& name) override;

private:
  Ptr<Font> font;
  std::string fontName;
};

}  // namespace kesh
