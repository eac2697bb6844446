// Renders the production's bitmap fonts: the printable ASCII characters 33
// to 126 of DejaVu Sans (Debian's fonts-dejavu-core) drawn by FreeType
// with full hinting into one grey row of glyphs, and the font file naming
// that image. Two sizes: the default font, 12 pixels per em, for the
// interface (<out>/default_font.png and <out>/default.font), and the
// title font, 48 pixels per em, that the show's big text is set in
// (<out>/title_font.png and <out>/title.font). The blank is not drawn: the
// font loader adds it.
//
// The loader cuts glyphs at empty columns, so glyphs stand one empty
// column apart, and a glyph whose ink has empty columns of its own (the
// double quote) gets one pixel of value 1 in each of them: invisible, but
// enough to keep it one glyph.
//
// Usage: make_font [output folder, default "data"]

#include <kesh/Image.h>
#include <kesh/ImageCodecPNG.h>
#include <kesh/Path.h>
#include <kesh/Resource.h>
#include <kesh/XML/Writer.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* const FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// One font to make. 12 pixels per em gives glyph images 13 pixels high
// (from the top of the brackets to the bottom of the descenders): an em
// that suits an interface at 640 by 480. 48 keeps letters a tenth of the
// screen high or more sharp.
struct FontSize {
  unsigned pixelsPerEm;
  const char* imageName;
  const char* fontName;
};
const FontSize SIZES[] = {{12, "default_font", "default"}, {48, "title_font", "title"}};

struct RenderedGlyph {
  char character;
  int top;  // rows above the baseline of the bitmap's first row
  unsigned width, height;
  std::vector<unsigned char> pixels;  // width × height, top row first
};

// Drops empty columns at both sides of the bitmap.
void trimColumns(RenderedGlyph& glyph) {
  auto columnEmpty = [&](unsigned x) {
    for (unsigned y = 0; y < glyph.height; y++)
      if (glyph.pixels[y * glyph.width + x])
        return false;
    return true;
  };
  unsigned left = 0, right = glyph.width;
  while (left < right && columnEmpty(left))
    left++;
  while (right > left && columnEmpty(right - 1))
    right--;
  std::vector<unsigned char> trimmed;
  for (unsigned y = 0; y < glyph.height; y++)
    for (unsigned x = left; x < right; x++)
      trimmed.push_back(glyph.pixels[y * glyph.width + x]);
  glyph.width = right - left;
  glyph.pixels = trimmed;
}

// Marks every empty column inside the glyph with a pixel of value 1, in
// the first inked row of the nearest inked column to its left.
void bridgeGaps(RenderedGlyph& glyph) {
  unsigned bridgeRow = 0;
  for (unsigned x = 0; x < glyph.width; x++) {
    bool empty = true;
    for (unsigned y = 0; y < glyph.height && empty; y++) {
      if (glyph.pixels[y * glyph.width + x]) {
        empty = false;
        bridgeRow = y;
      }
    }
    if (empty)
      glyph.pixels[bridgeRow * glyph.width + x] = 1;
  }
}


bool makeFont(const std::string& folder, const FontSize& size) {
  FT_Library library;
  if (FT_Init_FreeType(&library)) {
    std::fprintf(stderr, "Cannot start FreeType\n");
    return false;
  }
  // The older TrueType interpreter also hints horizontally: stems land on
  // whole pixels, which keeps 10-pixel text sharp instead of smeared.
  FT_UInt interpreter = TT_INTERPRETER_VERSION_35;
  FT_Property_Set(library, "truetype", "interpreter-version", &interpreter);

  FT_Face face;
  if (FT_New_Face(library, FONT_FILE, 0, &face)) {
    std::fprintf(stderr, "Cannot open %s\n", FONT_FILE);
    return false;
  }
  FT_Set_Pixel_Sizes(face, 0, size.pixelsPerEm);

  std::vector<RenderedGlyph> glyphs;
  std::string characters;
  int top = 0, bottom = 0;  // rows above / below the baseline, over all glyphs
  for (int c = 33; c <= 126; c++) {
    if (FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL)) {
      std::fprintf(stderr, "Cannot render character %c\n", c);
      return false;
    }
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    RenderedGlyph glyph{char(c), face->glyph->bitmap_top, bitmap.width, bitmap.rows, {}};
    for (unsigned y = 0; y < bitmap.rows; y++)
      for (unsigned x = 0; x < bitmap.width; x++)
        glyph.pixels.push_back(bitmap.buffer[int(y) * bitmap.pitch + int(x)]);
    trimColumns(glyph);
    if (glyph.width == 0) {
      std::fprintf(stderr, "Character %c has no ink\n", c);
      return false;
    }
    bridgeGaps(glyph);
    top = std::max(top, glyph.top);
    bottom = std::max(bottom, int(glyph.height) - glyph.top);
    characters += char(c);
    glyphs.push_back(std::move(glyph));
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);

  // One empty column before, between and after the glyphs.
  unsigned imageWidth = 1;
  for (const RenderedGlyph& glyph : glyphs)
    imageWidth += glyph.width + 1;
  const unsigned imageHeight = unsigned(top + bottom);
  kesh::Image image(kesh::GREY8, imageWidth, imageHeight);
  unsigned x = 1;
  for (const RenderedGlyph& glyph : glyphs) {
    const unsigned row = unsigned(top - glyph.top);
    for (unsigned y = 0; y < glyph.height; y++)
      for (unsigned i = 0; i < glyph.width; i++)
        image.getPixels()[(row + y) * imageWidth + x + i] = glyph.pixels[y * glyph.width + i];
    x += glyph.width + 1;
  }

  kesh::ImageCodecPNG codec;
  const kesh::Path imagePath = kesh::Path(folder) + (std::string(size.imageName) + ".png");
  if (!codec.write(imagePath, image))
    return false;

  const kesh::Path fontPath = kesh::Path(folder) + (std::string(size.fontName) + ".font");
  const bool written = kesh::writeFileAtomically(fontPath, [&](kesh::Stream& stream) {
    kesh::XML::Writer writer;
    writer.setStream(&stream);
    writer.beginElement("font");
    writer.addAttribute("characters", characters);
    writer.addAttribute("image", size.imageName);
    writer.endElement();
    writer.setStream(nullptr);
    return true;
  });
  if (!written)
    return false;
  std::printf("%s: %u glyphs, image %u x %u, baseline %d rows from the top\n", size.fontName,
              unsigned(glyphs.size()), imageWidth, imageHeight, top);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "data";
  for (const FontSize& size : SIZES)
    if (!makeFont(folder, size))
      return 1;
  return 0;
}
