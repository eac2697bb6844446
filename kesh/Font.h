#pragma once

#include <kesh/Image.h>
#include <kesh/Ref.h>
#include <kesh/Resource.h>
#include <kesh/Vector.h>

#include <map>
#include <string>
#include <vector>

namespace kesh {

// A bitmap font cut from one image in which the glyphs of a character
// string stand side by side in a single row, separated by empty columns.
// Each glyph keeps its own GREY8 image; the render layer packs those into
// textures. Metrics are in pixels.
//
// The count comes first among the bases: a Ref deleting through a base at
// a non-zero offset makes g++ 12 warn (-Wfree-nonheap-object) wherever it
// cannot see the allocation.
class Font : public RefObject<Font>, public Resource<Font> {
public:
  struct Glyph {
    // x: offset of the image from the pen (non-zero only for centred
    // digits); y: how far the image's top edge lies above the baseline,
    // half the image height, so text is centred on the pen's line.
    Vector2 bearing;
    float advance = 0.f;
    // Position of the glyph's character in getCharacters().
    unsigned index = 0;
    // The glyph's pixels, GREY8, top row first; every glyph image of a
    // font has the same height. Images cannot be one pixel wide and
    // taller than that, so a one-column glyph keeps an empty second
    // column; its advance still counts the one column.
    Ref<Image> image;
  };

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

  // The file of the image the glyphs were cut from, when it was read from
  // one (the font codec sets it): the render font watches it too.
  const Path& getImagePath() const { return imagePath; }
  void setImagePath(const Path& path) { imagePath = path; }

private:
  explicit Font(const std::string& name);
  bool extract(const Image& source);

  std::vector<Glyph> glyphs;
  // Indices into glyphs, which grows while the map is filled.
  std::map<unsigned char, std::size_t> glyphMap;
  std::string characters;
  float width = 0.f;
  float height = 0.f;
  Path imagePath;
};

}  // namespace kesh
