/*
 * Builds bitmap fonts, either by cutting glyphs out of one image or by taking over ready-made
 * glyphs. Both routes fill the same glyph list and a map from character byte to position in that
 * list, which lookups go through. Both also grow the font's largest width and height as glyphs
 * come in, and finish by adding a blank when the character string has no space. The blank must
 * come last, because its advance derives from the average of the others.
 */
#include <kesh/Font.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>
#include <kesh/Ptr.h>

#include <algorithm>
#include <cstring>

namespace kesh {

Font::Font(const std::string& name) : Resource<Font>(name) {}

Font::~Font() = default;

Font* Font::create(const Image& image, const std::string& characters, const std::string& name) {
  // The Ptr holds the half-built font, so a failed extraction returns null without leaking it.
  Ptr<Font> font(new Font(name));
  font->characters = characters;
  if (!font->extract(image))
    return nullptr;
  return font.release();
}

Font* Font::create(Parts parts, const std::string& name) {
  if (parts.glyphs.empty() || parts.glyphs.size() != parts.characters.size())
    throw Exception("Invalid font parts");
  for (const Glyph& glyph : parts.glyphs)
    if (!glyph.image)
      throw Exception("Invalid font parts");
  Ptr<Font> font(new Font(name));
  font->characters = std::move(parts.characters);
  font->glyphs = std::move(parts.glyphs);
  font->missing = std::move(parts.missing);
  font->kerning = std::move(parts.kerning);
  font->baseline = parts.baseline;
  font->pixelsPerEm = parts.pixelsPerEm;
  float average = 0.f;
  for (std::size_t i = 0; i < font->glyphs.size(); i++) {
    Glyph& glyph = font->glyphs[i];
    // Whatever index the caller set is overwritten, so index and position agree.
    glyph.index = unsigned(i);
    font->glyphMap[static_cast<unsigned char>(font->characters[i])] = i;
    font->width = std::max(font->width, float(glyph.image->getWidth()));
    font->height = std::max(font->height, float(glyph.image->getHeight()));
    average += glyph.advance;
  }
  // The missing-glyph box counts towards the font's size but not towards the average advance.
  if (font->missing.image) {
    font->width = std::max(font->width, float(font->missing.image->getWidth()));
    font->height = std::max(font->height, float(font->missing.image->getHeight()));
  }
  // The division is sound because an empty glyph list was refused above. Advances of 10 and 20
  // average 15, which gives a blank of 9.
  if (font->characters.find(' ') == std::string::npos)
    font->addBlank(average / float(font->glyphs.size()));
  return font.release();
}

float Font::getKerning(char left, char right) const {
  auto it = kerning.find(kerningKey(left, right));
  return it == kerning.end() ? 0.f : it->second;
}

// The pointer leads into the glyph vector, so adding a glyph may invalidate it.
const Font::Glyph* Font::getGlyph(char character) const {
  auto it = glyphMap.find(static_cast<unsigned char>(character));
  return it == glyphMap.end() ? nullptr : &glyphs[it->second];
}

bool Font::extract(const Image& source) {
  // Conversion changes the image in place, so it is done on a copy and the caller's image stays as
  // it was.
  Image copy(source);
  if (copy.getFormat() != GREY8)
    copy.convert(GREY8);

  const std::uint32_t imageWidth = copy.getWidth();
  const std::uint32_t imageHeight = copy.getHeight();
  const std::uint8_t* pixels = copy.getPixels();

  // Rows and columns holding at least one set pixel, found in one pass.
  std::vector<bool> rowSet(imageHeight, false);
  std::vector<bool> columnSet(imageWidth, false);
  for (std::uint32_t y = 0; y < imageHeight; y++) {
    const std::uint8_t* row = pixels + std::size_t(y) * imageWidth;
    for (std::uint32_t x = 0; x < imageWidth; x++) {
      if (row[x]) {
        rowSet[y] = true;
        columnSet[x] = true;
      }
    }
  }
  auto firstRow = std::find(rowSet.begin(), rowSet.end(), true);
  if (firstRow == rowSet.end()) {
    Log::error("No glyphs found");
    return false;
  }
  const std::uint32_t top = std::uint32_t(firstRow - rowSet.begin());
  // The reverse search's base() lies one past the last set row, hence the minus 1. With rows 2 to
  // 5 set it gives 6 - 1 = 5, and a glyph height of 4.
  const std::uint32_t bottom =
      std::uint32_t(std::find(rowSet.rbegin(), rowSet.rend(), true).base() - rowSet.begin()) - 1;
  const std::uint32_t glyphHeight = bottom - top + 1;

  std::uint32_t x = 0;
  for (;;) {
    while (x < imageWidth && !columnSet[x])
      x++;
    if (x == imageWidth)
      break;
    // Checked before the character is indexed below: with three characters, a fourth run of
    // columns ends the extraction.
    if (glyphs.size() >= characters.size()) {
      Log::error("Not enough characters for font %s", getName().c_str());
      return false;
    }
    std::uint32_t end = x;
    while (end < imageWidth && columnSet[end])
      end++;
    const std::uint32_t spanWidth = end - x;

    // A one-column image taller than one row would be stored as a row, so
    // such a glyph gets an empty second column instead.
    Ref<Image> image;
    if (spanWidth == 1 && glyphHeight > 1) {
      image = new Image(GREY8, 2, glyphHeight);
      for (std::uint32_t y = 0; y < glyphHeight; y++)
        image->getPixels()[std::size_t(y) * 2] = pixels[std::size_t(top + y) * imageWidth + x];
    } else {
      image = copy.getArea(ImageArea{x, top, spanWidth, glyphHeight});
    }
    width = std::max(width, float(image->getWidth()));
    height = std::max(height, float(glyphHeight));

    Glyph glyph;
    glyph.bearing = Vector2(0.f, float(glyphHeight) * 0.5f);
    glyph.advance = float(spanWidth);
    glyph.index = unsigned(glyphs.size());
    glyph.image = image;
    // The size before the push is the position the new glyph will take.
    glyphMap[static_cast<unsigned char>(characters[glyph.index])] = glyphs.size();
    glyphs.push_back(glyph);
    x = end;
  }

  // Digits share the widest digit's advance, each centred in it, so that
  // columns of numbers line up.
  float digitAdvance = 0.f;
  for (char digit = '0'; digit <= '9'; digit++)
    if (const Glyph* glyph = getGlyph(digit))
      digitAdvance = std::max(digitAdvance, glyph->advance);
  for (char digit = '0'; digit <= '9'; digit++) {
    auto it = glyphMap.find(static_cast<unsigned char>(digit));
    if (it == glyphMap.end())
      continue;
    Glyph& glyph = glyphs[it->second];
    // The bearing needs the digit's own advance, so it is set before that is overwritten. With a
    // widest digit of 8, a digit of 4 gets bearing 2 and advance 8.
    glyph.bearing.x = (digitAdvance - glyph.advance) * 0.5f;
    glyph.advance = digitAdvance;
  }

  float average = 0.f;
  for (const Glyph& glyph : glyphs)
    average += glyph.advance;
  // At least one set pixel was found, so there is at least one glyph to divide by. Advances of 8
  // and 12 average 10 and become 10 and 14; the blank still uses the 10 and gets 6.
  average /= float(glyphs.size());
  for (Glyph& glyph : glyphs)
    glyph.advance += average * 0.2f;

  if (characters.find(' ') == std::string::npos)
    addBlank(average);
  return true;
}

void Font::addBlank(float average) {
  Glyph blank;
  blank.bearing = Vector2(0.f, 0.f);
  blank.advance = average * 0.6f;
  // Its character's position, as for every glyph; that is past the
  // glyph count when trailing characters found no glyph.
  blank.index = unsigned(characters.size());
  blank.image = new Image(GREY8, 1, 1);
  // This is the position in the glyph list, which can differ from the index above: "ABC" with only
  // two glyphs found gives position 2 but index 3.
  glyphMap[' '] = glyphs.size();
  glyphs.push_back(blank);
  characters += ' ';
}

}  // namespace kesh
