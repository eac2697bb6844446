#pragma once

#include <tovel/GL/RenderPass.h>
#include <tovel/GL/Texture.h>

#include <kesh/Rectangle.h>
#include <kesh/Ref.h>
#include <kesh/Reloadable.h>
#include <kesh/Resource.h>
#include <kesh/Vector.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kesh {
class Font;
}

namespace tovel::GL {
class Renderer;
}

namespace tovel::render {

// A bitmap font ready to draw: every glyph image of a base-library font
// packed into one alpha texture (the atlas), plus text layout and
// measuring. Text is drawn as one textured quad per visible character,
// white modulated by the pass's default colour and alpha-blended.
//
// Units are pixels. The pen is the baseline origin of the next character;
// y grows upwards, so a line feed moves the pen down. Glyph images of a
// base font are centred vertically on the baseline (their bearing y is
// half their height).
//
// Named and counted; made from a base font of the same name. The atlas is
// a GL texture: release every render font before the context goes. A
// base font drawn by a rasteriser (kesh::FontCodecFreeType) brings its
// kerning, its baseline and its missing-glyph box, and is sampled
// bilinearly, so that it scales smoothly; a cut font is sampled nearest,
// texel for pixel.
//
// The count comes first among the bases: a Ref deleting through a base at
// a non-zero offset makes g++ 12 warn (-Wfree-nonheap-object) wherever it
// cannot see the allocation.
//
// A render font made from a base font read from a file watches that file
// and the glyph image it names, and reloads in place when either changes:
// new glyphs, metrics and atlas in the same object.
class Font : public kesh::RefObject<Font>,
             public kesh::DerivedResource<Font, kesh::Font>,
             public kesh::Reloadable {
public:
  struct Glyph {
    // Where the glyph's image lies in the atlas, in texture coordinates
    // (0, 0) bottom left to (1, 1) top right.
    kesh::Rectangle textureArea;
    // x: from the pen to the image's left edge; y: from the baseline up to
    // the image's top edge.
    kesh::Vector2 bearing;
    // The image's width and height.
    kesh::Vector2 size;
    // How far the pen moves after the glyph.
    float advance = 0.f;
  };

  // One laid-out character.
  struct GlyphLayout {
    // Where the glyph's image lands, relative to the layout's origin;
    // empty at the pen for tabs and line feeds.
    kesh::Rectangle area;
    // The pen before this character.
    kesh::Vector2 penPosition;
    char character = 0;
  };

  ~Font() override;
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // A render font named name (empty: an automatic one) made from the base
  // font, the caller's to own (wrap it in a Ref). Null, with the reason
  // logged, when a character of the base font has no glyph ("No glyph for
  // character %c"), the glyphs do not fit the largest texture OpenGL
  // allows ("No more room in font texture"), or the atlas cannot be made
  // (no context, GL errors: the texture's own messages). Throws Exception
  // "Duplicate name for managed object" when a render font has the name.
  [[nodiscard]] static Font* createInstance(const kesh::Font& base, const std::string& name);
  // The live render font of that name; else one made from the live base
  // font of that name; else one made from the base font loaded by that
  // name: a font file name with an optional size ("Serif.ttf 96",
  // kesh::FontCodecFreeType::parseName) is drawn from that file at that
  // size, any other name goes through the font codecs; the base font is
  // released again afterwards. Null when none of these works. The caller
  // owns a new font as createInstance's.
  [[nodiscard]] static Font* readInstance(const std::string& name);

  // The atlas extent for characterCount glyph cells of the base font's
  // largest glyph size, capped at maxTextureSize (OpenGL's limit): cells
  // of (ceil(glyphWidth) + 1) × (ceil(glyphHeight) + 1) pixels in rows as
  // wide as the atlas less a pixel, each side the power of two above
  // what it must hold (rounded up to 2).
  static void getAtlasSize(std::size_t characterCount, float glyphWidth, float glyphHeight,
                           unsigned maxTextureSize, unsigned& atlasWidth, unsigned& atlasHeight);

  // Appends one layout per character of text that gets one: tabs move the
  // pen three font widths on, line feeds back to x = 0 and 1.2 heights
  // down, other characters without a glyph of their own take the base
  // font's missing-glyph box, else the room of a '?' (drawing nothing),
  // else none; each such character of the text is logged once per font as
  // a warning, "Font %s has no glyph for character U+%04X" (the
  // character's Unicode number, kesh/TextEncoding.h). Between two
  // characters with their own glyphs the pen moves by the base font's
  // kerning of the pair too. The pen starts at (0, 0) and is rounded to
  // whole pixels after every character.
  void getTextLayout(const std::string& text, std::vector<GlyphLayout>& layouts) const;
  // The smallest rectangle holding the origin and every layout area;
  // (0, 0, 0, 0) for empty text.
  kesh::Rectangle getTextMetrics(const std::string& text) const;
  // Draws text with its layout origin at the pen position (rounded to
  // whole pixels), in the projection in force (pixel units expected: see
  // GL::Renderer::begin). Each glyph covers its layout area moved down and
  // left to whole pixels, so every texel lands on one pixel. Applies the
  // pass once and sends one batch of quads; tabs, line feeds, blanks and
  // the '?' stand-in draw nothing, a missing-glyph box is drawn.
  void drawText(const std::string& text) { drawText(text, 1.f); }
  // The same, the layout scaled by `scale` about its origin: the pen
  // position and the projection stay in target pixels, and each glyph's
  // scaled area is moved down and left to whole target pixels, so that
  // text of any size lands within a pixel of where its layout says.
  void drawText(const std::string& text, float scale);
  // Appends the same glyph quads to the renderer's batch, in its current
  // colour (GL::Renderer::fillTexturedRectangle): drawn with the rest of
  // the frame, not at once.
  void drawText(const std::string& text, GL::Renderer& renderer) const;
  // The texture coordinates of an atlas texel that is fully opaque (the
  // bottom left one, in the margin no glyph uses): solid shapes drawn with
  // it share the draw calls of text (GL::Renderer::setSolidTexel).
  kesh::Vector2 getSolidTexel() const { return solidTexel; }

  // The character's own glyph; null when the base font has none.
  const Glyph* findGlyph(char character) const;
  // The box drawn for characters without a glyph; null when the base font
  // has none.
  const Glyph* getMissingGlyph() const { return missingIndex == NO_GLYPH ? nullptr : &glyphs[missingIndex]; }
  // The base font's kerning of the pair (kesh::Font::getKerning).
  float getKerning(char left, char right) const;

  // Reads the base font file (the font's path) again, whichever of its
  // files changed, and takes in the glyphs, metrics and atlas made from it.
  Result reload(const kesh::Path& path) override;

  const kesh::Vector2& getPenPosition() const { return penPosition; }
  void setPenPosition(const kesh::Vector2& position) { penPosition = position; }
  // Callers set its default colour, the colour of the text, before drawing.
  GL::RenderPass& getPass() { return pass; }
  const GL::RenderPass& getPass() const { return pass; }
  GL::Texture& getTexture() const { return *texture; }
  // The base font's largest glyph width and height; the height is the
  // widget toolkit's em.
  float getWidth() const { return width; }
  float getHeight() const { return height; }
  // The largest bearing y, and the largest depth of a glyph below the
  // baseline.
  float getAscender() const { return ascender; }
  float getDescender() const { return descender; }
  // Where the letters' baseline lies in the glyph images, in pixels above
  // their bottom edge. The base font's images say nothing of it, so it is
  // read from their ink: the bottom most common among the glyphs of
  // letters and digits that sit on the line ("H", "x", "0"...), or the
  // lowest ink of all glyphs when the font has none of those. A base font
  // drawn by a rasteriser says where it is, and that is taken. Text drawn
  // at the pen stands half the font's height above this (the bearing
  // convention), so the baseline lies getBaseline() - getHeight() / 2
  // above the pen's line.
  float getBaseline() const { return baseline; }
  const std::vector<Glyph>& getGlyphs() const { return glyphs; }

private:
  static constexpr std::uint32_t NO_GLYPH = ~0u;

  explicit Font(const std::string& name);
  [[nodiscard]] bool init(const kesh::Font& base);
  // Calls place(character, glyph to draw or null, area, pen) for every
  // layout getTextLayout would append, without building the list.
  template <typename Place>
  void layOut(const std::string& text, Place&& place) const;
  // Calls quad(glyph, left, bottom, right, top) for every glyph drawText
  // draws, in pixels: each glyph's layout area scaled about the origin,
  // then moved down and left to whole pixels.
  template <typename Quad>
  void placeGlyphs(const std::string& text, float scale, Quad&& quad) const;

  // One per character of the base font's set, in its order, then the
  // missing-glyph box when the base font has one.
  std::vector<Glyph> glyphs;
  std::uint32_t missingIndex = NO_GLYPH;
  std::map<std::uint16_t, float> kerning;
  // The size the base font was drawn at, to draw it again on reload; 0
  // for a cut font.
  unsigned pixelsPerEm = 0;
  // Characters already logged as missing.
  mutable std::bitset<256> reported;
  // Glyph index per byte; a later duplicate replaces an earlier one.
  std::array<std::uint32_t, 256> glyphMap;
  kesh::Vector2 penPosition;
  kesh::Vector2 solidTexel;
  float width = 0.f;
  float height = 0.f;
  float ascender = 0.f;
  float descender = 0.f;
  float baseline = 0.f;
  GL::RenderPass pass;
  kesh::Ref<GL::Texture> texture;
};

}  // namespace tovel::render
