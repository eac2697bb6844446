#pragma once

#include <kesh/Image.h>
#include <kesh/Ref.h>
#include <kesh/Resource.h>
#include <kesh/Vector.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kesh {

// A bitmap font: one GREY8 image per glyph, and the characters (text
// bytes, kesh/TextEncoding.h) they stand for. Made in one of two ways:
// cut from one image in which the glyphs of a character string stand side
// by side in a single row, separated by empty columns (create(image...));
// or handed over whole by a font rasteriser (create(parts...): the
// FreeType codec), with a missing-glyph box, kerning and the baseline.
// The render layer packs the images into textures. Metrics are in pixels.
//
// The count comes first among the bases: a Ref deleting through a base at
// a non-zero offset makes g++ 12 warn (-Wfree-nonheap-object) wherever it
// cannot see the allocation.
class Font : public RefObject<Font>, public Resource<Font> {
public:
  struct Glyph {
    // x: from the pen to the image's left edge (in a cut font non-zero
    // only for centred digits; a drawn font's own bearing, which may be
    // negative); y: how far the image's top edge lies above the pen's
    // line, half the image height, so text is centred on that line.
    Vector2 bearing;
    float advance = 0.f;
    // Position of the glyph's character in getCharacters().
    unsigned index = 0;
    // The glyph's pixels, GREY8, top row first; every glyph image of a
    // font has the same height, but for blanks, which may be one pixel. Images cannot be one pixel wide and
    // taller than that, so a one-column glyph keeps an empty second
    // column; its advance still counts the one column.
    Ref<Image> image;
  };

  // A font made elsewhere, whole.
  struct Parts {
    // One byte per glyph, in the glyphs' order.
    std::string characters;
    // Images of one height, their bearing y half of it (as cut fonts
    // have), except blanks, which may be one pixel square. Each index is
    // its position.
    std::vector<Glyph> glyphs;
    // Drawn for the characters the font lacks; no image: none.
    Glyph missing;
    // Added to the advance between two characters, keyed by
    // kerningKey(left, right); only non-zero pairs.
    std::map<std::uint16_t, float> kerning;
    // Rows of the images below the baseline.
    float baseline = 0.f;
    // The size the glyphs were drawn at.
    unsigned pixelsPerEm = 0;
  };

  static std::uint16_t kerningKey(char left, char right) {
    return std::uint16_t(unsigned(static_cast<unsigned char>(left)) << 8 | static_cast<unsigned char>(right));
  }

  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  ~Font() override;

  // A font named name (empty: an automatic name) cut from a copy of the
  // image, the caller's to own (wrap it in a Ref). Glyphs are the runs of
  // columns holding a non-zero pixel, matched to characters left to right;
  // fewer glyphs than characters leave the last characters without one.
  // Digits share the widest digit's advance and are centred in it, every
  // advance gains a fifth of the average advance, and a blank of 0.6 times
  // that average is added when characters has none. Null, after logging
  // "No glyphs found" (a blank image) or "Not enough characters for font
  // %s" (more glyphs than characters), otherwise. Throws Exception
  // "Duplicate name for managed object" when a font already has the name.
  [[nodiscard]] static Font* create(const Image& image, const std::string& characters,
                      const std::string& name = std::string());
  // A font named name (empty: an automatic name) of the parts, the
  // caller's to own; a blank is added as above when the characters have
  // none. Throws Exception "Invalid font parts" when there are no glyphs,
  // the glyph and character counts differ, or a glyph has no image, and
  // "Duplicate name for managed object" as above.
  [[nodiscard]] static Font* create(Parts parts, const std::string& name = std::string());

  // The glyph mapped to the character; a repeated character maps to its
  // last glyph. Null when the font has none.
  const Glyph* getGlyph(char character) const;

  // In the image's order, the blank glyph last when it was added.
  const std::vector<Glyph>& getGlyphs() const { return glyphs; }
  // With a trailing blank when the blank glyph was added.
  const std::string& getCharacters() const { return characters; }
  // The largest glyph image width and height.
  float getWidth() const { return width; }
  float getHeight() const { return height; }

  // The box drawn for a character the font lacks; null for a cut font.
  const Glyph* getMissingGlyph() const { return missing.image ? &missing : nullptr; }
  // What the pen moves by, beyond left's advance, when right follows
  // left; 0 for a cut font.
  float getKerning(char left, char right) const;
  const std::map<std::uint16_t, float>& getKerningPairs() const { return kerning; }
  // Rows of the glyph images below the baseline; negative for a cut font,
  // whose images do not say.
  float getBaseline() const { return baseline; }
  // The size a rasteriser drew the glyphs at; 0 for a cut font.
  unsigned getPixelsPerEm() const { return pixelsPerEm; }

  // The file of the image the glyphs were cut from, when it was read from
  // one (the font codec sets it): the render font watches it too.
  const Path& getImagePath() const { return imagePath; }
  void setImagePath(const Path& path) { imagePath = path; }

private:
  explicit Font(const std::string& name);
  bool extract(const Image& source);
  void addBlank(float average);

  std::vector<Glyph> glyphs;
  // Indices into glyphs, which grows while the map is filled.
  std::map<unsigned char, std::size_t> glyphMap;
  std::string characters;
  float width = 0.f;
  float height = 0.f;
  Glyph missing;
  std::map<std::uint16_t, float> kerning;
  float baseline = -1.f;
  unsigned pixelsPerEm = 0;
  Path imagePath;
};

}  // namespace kesh
