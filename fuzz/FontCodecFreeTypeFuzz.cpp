// Feeds arbitrary bytes to the FreeType font codec, at 16 pixels per em so
// that a run stays fast. A font it accepts must keep its invariants: one
// glyph per character, each mapped, every inked image as high as the font,
// a missing-glyph box of that height, kerning only between characters of
// the font, the baseline inside the images. Every font is named "fuzz", so
// one leaked or left registered by an input makes the next input fail.
// The seeds are cut from DejaVu Sans by make_font_corpus.py.

#include "FuzzSupport.h"

#include <kesh/Font.h>
#include <kesh/FontCodecFreeType.h>
#include <kesh/Image.h>
#include <kesh/Log.h>
#include <kesh/MemoryStream.h>
#include <kesh/Ptr.h>

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = (delete kesh::Log::setSink(new fuzz::QuietLog), true);
  fuzz::names();
  static kesh::FontCodecFreeType codec(16);
  (void)quiet;

  if (kesh::Font::find("fuzz"))
    std::abort();
  kesh::MemoryStream input = kesh::MemoryStream::view(data, size);
  kesh::Ptr<kesh::Font> font(codec.read(input, "fuzz"));
  if (!font)
    return 0;

  const std::string& characters = font->getCharacters();
  const auto& glyphs = font->getGlyphs();
  if (glyphs.empty() || glyphs.size() != characters.size() || characters.find(' ') == std::string::npos)
    std::abort();
  for (const kesh::Font::Glyph& glyph : glyphs) {
    if (glyph.index >= characters.size() || !glyph.image || font->getGlyph(characters[glyph.index]) != &glyph)
      std::abort();
    if (glyph.image->getWidth() > 1 && float(glyph.image->getHeight()) != font->getHeight())
      std::abort();
  }
  const kesh::Font::Glyph* missing = font->getMissingGlyph();
  if (!missing || float(missing->image->getHeight()) != font->getHeight())
    std::abort();
  if (font->getBaseline() < 0.f || font->getBaseline() > font->getHeight())
    std::abort();
  for (const auto& [pair, value] : font->getKerningPairs())
    if (value == 0.f || !font->getGlyph(char(pair >> 8)) || !font->getGlyph(char(pair & 0xFF)))
      std::abort();
  return 0;
}
