// Feeds arbitrary bytes to the XML font codec. Fonts may name two fixed
// images: "glyphs", a row of eight blobs of different widths and heights
// (one a single column, one with an inner gap bridged by a faint pixel),
// and "blank", with no set pixel. No search path is set, so every other
// image name is not found. A font it accepts must keep its invariants:
// glyph indices inside the characters, every glyph mapped, all images of
// one height. Every entry is named "fuzz", so a font leaked or left
// registered by one input makes the next input fail and is caught at once.

#include "FuzzSupport.h"

#include <kesh/Font.h>
#include <kesh/FontCodecXML.h>
#include <kesh/Image.h>
#include <kesh/Log.h>
#include <kesh/MemoryStream.h>
#include <kesh/Ptr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using kesh::MemoryStream;
using fuzz::QuietLog;

kesh::Image* makeGlyphs() {
  const unsigned width = 40, height = 9;
  kesh::Image* image = new kesh::Image(kesh::GREY8, width, height, "glyphs");
  // {first column, width, first row, height}
  const unsigned blobs[][4] = {{1, 3, 2, 5}, {5, 1, 1, 7}, {8, 4, 3, 3}, {13, 2, 2, 6},
                               {16, 6, 4, 4}, {24, 2, 1, 1}, {28, 5, 2, 5}, {35, 3, 6, 2}};
  for (const auto& b : blobs)
    for (unsigned y = b[2]; y < b[2] + b[3]; y++)
      for (unsigned x = b[0]; x < b[0] + b[1]; x++)
        image->getPixels()[y * width + x] = std::uint8_t(40 + x * 5 + y);
  // The blob at 28 has an empty column bridged by a value of 1.
  for (unsigned y = 0; y < height; y++)
    image->getPixels()[y * width + 30] = 0;
  image->getPixels()[3 * width + 30] = 1;
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = (delete kesh::Log::setSink(new QuietLog), true);
  fuzz::names();
  static kesh::FontCodecXML codec;
  // Held for the whole run: the codec must use live images without
  // taking them over.
  static kesh::Ref<kesh::Image> glyphs(makeGlyphs());
  static kesh::Ref<kesh::Image> blank(new kesh::Image(kesh::GREY8, 4, 4, "blank"));
  (void)quiet;

  if (kesh::Font::find("fuzz") || glyphs->getReferenceCount() != 1 ||
      blank->getReferenceCount() != 1)
    std::abort();
  MemoryStream input = MemoryStream::view(data, size);
  kesh::Ptr<kesh::Font> font(codec.read(input, "fuzz"));
  if (!font)
    return 0;

  const std::string& characters = font->getCharacters();
  const auto& list = font->getGlyphs();
  if (list.empty() || list.size() > characters.size())
    std::abort();
  float height = 0.f;
  for (const kesh::Font::Glyph& glyph : list) {
    if (glyph.index >= characters.size() || !glyph.image || !(glyph.advance > 0.f))
      std::abort();
    if (font->getGlyph(characters[glyph.index]) == nullptr)
      std::abort();
    if (characters[glyph.index] != ' ' || glyph.image->getWidth() > 1)
      height = std::max(height, float(glyph.image->getHeight()));
  }
  if (height != font->getHeight() || characters.find(' ') == std::string::npos)
    std::abort();

  MemoryStream output;
  if (codec.write(output, *font) || !output.getBytes().empty())
    std::abort();
  return 0;
}
