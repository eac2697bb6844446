// Makes a glyph font file (.font) and its image from a TrueType or
// OpenType font: every character of the text bytes (kesh/TextEncoding.h:
// ISO-8859-1 and the euro sign, curly quotes and dashes) that the font
// holds, drawn by FreeType (kesh::FontCodecFreeType) at one size with the
// older, sharper TrueType hinting, into one grey row of glyphs. The blank
// and the characters without ink are left out: the font loader adds the
// blank.
//
// The loader cuts glyphs at empty columns, so glyphs stand one empty
// column apart, and a glyph whose ink has empty columns of its own (the
// double quote) gets one pixel of value 1 in each of them: invisible, but
// enough to keep it one glyph.
//
// The production's fonts, printable ASCII only, from Debian's
// fonts-dejavu-core:
//   make_font --ascii /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf 12 data default
//   make_font --ascii /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf 48 data title

#include <kesh/Font.h>
#include <kesh/FontCodecFreeType.h>
#include <kesh/Image.h>
#include <kesh/ImageCodecPNG.h>
#include <kesh/Path.h>
#include <kesh/Ptr.h>
#include <kesh/Resource.h>
#include <kesh/XML/Writer.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const USAGE =
    "Usage: make_font [--ascii] FILE SIZE [FOLDER [NAME]]\n"
    "Draws the TrueType or OpenType font FILE at SIZE pixels per em (1 to 256) into the\n"
    "glyph font FOLDER/NAME.font and its image FOLDER/NAME_font.png. FOLDER defaults to\n"
    "the current folder, NAME to the name of FILE without its suffix. --ascii keeps only\n"
    "the printable ASCII characters, as the production's interface and title fonts.\n";

struct RowGlyph {
  unsigned width, height;
  std::vector<unsigned char> pixels;  // width × height, top row first
};

// Drops empty columns at both sides of the glyph.
void trimColumns(RowGlyph& glyph) {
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
void bridgeGaps(RowGlyph& glyph) {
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

bool makeFont(const std::string& file, unsigned pixelsPerEm, const std::string& folder, const std::string& name,
              bool asciiOnly) {
  kesh::FontCodecFreeType codec(pixelsPerEm);
  codec.setSharpStems(true);
  kesh::Ref<kesh::Font> font(codec.read(kesh::Path(file), std::string()));
  if (!font)
    return false;

  std::vector<RowGlyph> glyphs;
  std::string characters;
  unsigned height = 0;
  for (const kesh::Font::Glyph& source : font->getGlyphs()) {
    const unsigned char character = static_cast<unsigned char>(font->getCharacters()[source.index]);
    if (asciiOnly && (character < 33 || character > 126))
      continue;
    const kesh::Image& image = *source.image;
    RowGlyph glyph{image.getWidth(), image.getHeight(),
                   std::vector<unsigned char>(image.getPixels(), image.getPixels() + image.getPixelDataSize())};
    trimColumns(glyph);
    if (glyph.width == 0)
      continue;
    bridgeGaps(glyph);
    height = std::max(height, glyph.height);
    characters += font->getCharacters()[source.index];
    glyphs.push_back(std::move(glyph));
  }

  // Rows no kept glyph inks, above and below, are dropped from all of them
  // alike, so every glyph image stays as high as the others and keeps its
  // place on the line.
  const unsigned fullHeight = height;
  unsigned top = height, bottom = 0;
  for (const RowGlyph& glyph : glyphs)
    for (unsigned y = 0; y < glyph.height; y++)
      for (unsigned i = 0; i < glyph.width; i++)
        if (glyph.pixels[y * glyph.width + i] > 1) {
          top = std::min(top, y);
          bottom = std::max(bottom, y + 1);
        }
  if (top < bottom && (top > 0 || bottom < height)) {
    for (RowGlyph& glyph : glyphs) {
      glyph.pixels.erase(glyph.pixels.begin() + std::ptrdiff_t(std::min(bottom, glyph.height)) * glyph.width,
                         glyph.pixels.end());
      glyph.pixels.erase(glyph.pixels.begin(), glyph.pixels.begin() + std::ptrdiff_t(top) * glyph.width);
      glyph.height = std::min(bottom, glyph.height) - top;
    }
    height = bottom - top;
  } else {
    top = 0;
  }

  // One empty column before, between and after the glyphs; every glyph
  // image is as high as the font.
  unsigned imageWidth = 1;
  for (const RowGlyph& glyph : glyphs)
    imageWidth += glyph.width + 1;
  kesh::Image image(kesh::GREY8, imageWidth, height);
  unsigned x = 1;
  for (const RowGlyph& glyph : glyphs) {
    for (unsigned y = 0; y < glyph.height; y++)
      for (unsigned i = 0; i < glyph.width; i++)
        image.getPixels()[y * imageWidth + x + i] = glyph.pixels[y * glyph.width + i];
    x += glyph.width + 1;
  }

  const std::string imageName = name + "_font";
  kesh::ImageCodecPNG png;
  if (!png.write(kesh::Path(folder) + (imageName + ".png"), image))
    return false;
  const kesh::Path fontPath = kesh::Path(folder) + (name + ".font");
  const bool written = kesh::writeFileAtomically(fontPath, [&](kesh::Stream& stream) {
    kesh::XML::Writer writer;
    writer.setStream(&stream);
    writer.beginElement("font");
    writer.addAttribute("characters", characters);
    writer.addAttribute("image", imageName);
    writer.endElement();
    writer.setStream(nullptr);
    return true;
  });
  if (!written)
    return false;
  std::printf("%s: %u glyphs, image %u x %u, baseline %d rows from the top\n", fontPath.c_str(),
              unsigned(glyphs.size()), imageWidth, height,
              int(float(fullHeight) - font->getBaseline()) - int(top));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool asciiOnly = false;
  if (argc > 1 && std::strcmp(argv[1], "--ascii") == 0) {
    asciiOnly = true;
    argv++;
    argc--;
  }
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(USAGE, stdout);
      return 0;
    }
  }
  if (argc < 3 || argc > 5) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  const std::string file = argv[1];
  const std::string sizeText = argv[2];
  unsigned size = 0;
  bool number = !sizeText.empty() && sizeText.size() <= 3;
  for (char c : sizeText) {
    if (c < '0' || c > '9')
      number = false;
    else
      size = size * 10 + unsigned(c - '0');
  }
  if (!number || size < 1 || size > kesh::FontCodecFreeType::MAX_PIXELS_PER_EM) {
    std::fprintf(stderr, "make_font: size %s is not a whole number from 1 to %u\n", sizeText.c_str(),
                 kesh::FontCodecFreeType::MAX_PIXELS_PER_EM);
    return 2;
  }
  std::FILE* probe = std::fopen(file.c_str(), "rb");
  if (!probe || !kesh::Path(file).isFile()) {
    std::fprintf(stderr, "make_font: cannot read font file %s: %s\n", file.c_str(),
                 probe ? "not a regular file" : std::strerror(errno));
    if (probe)
      std::fclose(probe);
    return 1;
  }
  std::fclose(probe);
  const std::string folder = argc > 3 ? argv[3] : ".";
  if (!kesh::Path(folder).isDirectory()) {
    std::fprintf(stderr, "make_font: %s is not a folder\n", folder.c_str());
    return 1;
  }
  std::string name = argc > 4 ? argv[4] : kesh::Path(file).getName();
  if (argc <= 4) {
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
      name.erase(dot);
  }
  return makeFont(file, size, folder, name, asciiOnly) ? 0 : 1;
}
