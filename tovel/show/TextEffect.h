#pragma once

#include <tovel/GL/ShaderProgram.h>
#include <tovel/render/Font.h>
#include <tovel/show/Blending.h>
#include <tovel/show/ColorPropertyRGB.h>
#include <tovel/show/Effect.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/StringProperty.h>
#include <tovel/show/VectorProperty.h>

#include <kesh/Ref.h>

#include <map>
#include <string>

namespace tovel::show {

// The effect "Text": draws the words its "Text" keys choose in the glyph
// font its "Font" keys name (render::Font::readInstance; default the font
// "default"), blended over what the canvas holds. A font is a glyph font
// file ("title" for title.font) or a TrueType or OpenType file, with or
// without a size in pixels per em ("DejaVuSerif.ttf", "DejaVuSerif.ttf
// 96"; default 64) that its glyphs are drawn at before "Size" scales
// them; a file is found beside the show and in the data folders as other
// assets are, or by its absolute path. The text's bytes are characters as
// kesh/TextEncoding.h says (0x80, "&#8364;" in the show file, is the euro
// sign).
//
//   "Position"      "x y", canvas fractions, (0, 0) bottom left: the
//                   baseline of the first line (the line its letters stand
//                   on, render::Font::getBaseline), at the left end, centre
//                   or right end of its ink as "Alignment" says, within a
//                   pixel at any size (default 0.5 0.5)
//   "Size"          the font's height as a fraction of the canvas height
//                   (0 to 1, default 0.1)
//   "Color", "Alpha"  the text's colour (default white) and opacity
//                   (0 to 1, default 1)
//   "Alignment"     "left" (the default), "center" or "right", line by line
//   "Line spacing"  from one baseline to the next, in font heights (0 to
//                   10, default 1.2)
//
// "Blend" and "Opacity" (Blending.h): with a blend the text, its "Alpha"
// and its grey edges included, is drawn into a target of its own and then
// blended over the canvas; without one it is blended over the canvas as
// it always was.
//
// A line feed in a text starts a new line. A font that cannot be read is
// logged once and the effect draws nothing while it is named; an
// alignment of another name is read as left, with a warning, once.
class TextEffect : public Effect {
public:
  TextEffect(EffectType& type, const std::string& name);
  ~TextEffect() override;

  void render() override;
  bool isPropertyListed(const Property& property) const override;

private:
  render::Font* findFont(const std::string& fontName);
  // Lays the lines out and draws them; `premultiplied` for a target that
  // wants colours premultiplied by their alpha.
  void drawLines(double t, bool premultiplied);

  StringProperty text{"Text", *this};
  StringProperty font{"Font", *this, "default"};
  Vector2Property position{"Position", *this, kesh::Vector2(0.5f, 0.5f)};
  FloatProperty size{"Size", *this, 0.f, 1.f, 0.1f};
  ColorPropertyRGB color{"Color", *this, kesh::ColorRGB(1.f, 1.f, 1.f)};
  FloatProperty alpha{"Alpha", *this, 0.f, 1.f, 1.f};
  StringProperty alignment{"Alignment", *this, "left"};
  FloatProperty lineSpacing{"Line spacing", *this, 0.f, 10.f, 1.2f};
  Blending blending{*this};

  // Every font name met, read or not: a missing one is not read again.
  std::map<std::string, kesh::Ref<render::Font>> fonts;
  std::string warnedAlignment;
  // Draws the glyphs premultiplied into the blending target.
  kesh::Ref<GL::ShaderProgram> premultiplyingProgram;
};

}  // namespace tovel::show
