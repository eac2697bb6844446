#pragma once

#include <kesh/Font.h>
#include <kesh/Path.h>
#include <kesh/Resource.h>

#include <string>

namespace kesh {

// Draws a glyph font from a TrueType or OpenType file with FreeType: the
// codec "FreeType font codec", suffixes "ttf" and "otf" (also in capitals).
// The glyphs are those of every text byte (kesh/TextEncoding.h: all of
// ISO-8859-1 and the euro sign, curly quotes and the like) whose character
// the font holds, drawn grey at one size in pixels per em with the font's
// hinting. Each glyph image is as high as the font's tallest reach above
// and below the baseline over those glyphs, and centred on the pen's line
// (kesh::Font's convention); the glyph's horizontal bearing and advance
// are the font's. The missing glyph is the font's glyph 0, or an outlined
// box when that has no ink. Kerning comes from the font's "kern" table
// through FreeType, fitted to whole pixels; a font that kerns only in
// its GPOS table reads without kerning.
//
// Reading refuses, with the reason logged: a file beyond 64 MiB ("Font
// file %s is too large"), one FreeType cannot open ("Cannot read font %s:
// %s", with FreeType's reason or "empty file"), a size the font cannot draw ("Font %s cannot be
// drawn at %u pixels per em"), and a font without any glyph of a text
// byte ("No glyphs found"). A glyph wider or taller than eight ems is left
// out, with a warning. Writing is not supported.
class FontCodecFreeType : public ResourceCodec<Font> {
public:
  static constexpr unsigned DEFAULT_PIXELS_PER_EM = 64;
  static constexpr unsigned MAX_PIXELS_PER_EM = 256;

  // Throws Exception "Font size out of range" outside 1 to
  // MAX_PIXELS_PER_EM.
  explicit FontCodecFreeType(unsigned pixelsPerEm = DEFAULT_PIXELS_PER_EM);

  using ResourceCodec<Font>::read;
  using ResourceCodec<Font>::write;

  [[nodiscard]] Font* read(Stream& stream, const std::string& name) override;
  // Always false; writes nothing.
  [[nodiscard]] bool write(Stream& stream, const Font& font) override;

  unsigned getPixelsPerEm() const { return pixelsPerEm; }
  // FreeType's older TrueType hinting, which also moves stems
  // horizontally onto whole pixels: sharper at interface sizes (a dozen
  // pixels per em), less true to the outlines. Off by default.
  void setSharpStems(bool sharp) { sharpStems = sharp; }

  // Whether name names a font file: a name ending in ".ttf" or ".otf" (any
  // case), or one followed by a blank and a whole size in pixels per em
  // ("Serif.ttf 96"). Sets file and pixelsPerEm (DEFAULT_PIXELS_PER_EM
  // without a size). A size of 0 or beyond MAX_PIXELS_PER_EM is logged
  // ("Font size %s out of range (1 to 256)") and gives false.
  static bool parseName(const std::string& name, std::string& file, unsigned& pixelsPerEm);
  // The font file found as Resource<Font>::load finds files, without
  // adding suffixes (an absolute path is taken as it is), read at the size
  // and named name; null when no such file exists (not logged) or its
  // reading fails (logged). The caller owns the font.
  [[nodiscard]] static Font* load(const std::string& file, unsigned pixelsPerEm, const std::string& name);

private:
  unsigned pixelsPerEm;
  bool sharpStems = false;
};

}  // namespace kesh
