#include <kesh/FontCodecFreeType.h>

#include <kesh/Exception.h>
#include <kesh/Image.h>
#include <kesh/Log.h>
#include <kesh/Ptr.h>
#include <kesh/TextEncoding.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

namespace kesh {

namespace {

constexpr std::size_t MAX_FILE_SIZE = std::size_t(64) << 20;

// A library and its face, let go of in that order's reverse.
struct FreeType {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FreeType() = default;
  FreeType(const FreeType&) = delete;
  FreeType& operator=(const FreeType&) = delete;
  ~FreeType() {
    if (face)
      FT_Done_Face(face);
    if (library)
      FT_Done_FreeType(library);
  }
};

// FreeType's own texts for its errors, which its library may be built
// without (FT_Error_String then gives null), made from its error list.
struct ErrorText {
  int code;
  const char* text;
};
#undef FTERRORS_H_
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST const ErrorText ERROR_TEXTS[] = {
#define FT_ERROR_END_LIST {0, nullptr}};
#include FT_ERRORS_H

std::string reason(FT_Error error) {
  if (const char* text = FT_Error_String(error))
    return text;
  for (const ErrorText* entry = ERROR_TEXTS; entry->text; entry++)
    if (entry->code == FT_ERROR_BASE(error))
      return entry->text;
  return "FreeType error " + std::to_string(int(error));
}

// One glyph drawn by FreeType, in pixels with y upwards from the baseline.
struct Drawn {
  int left = 0;  // from the pen to the bitmap's left edge
  int top = 0;   // from the baseline up to the bitmap's top row
  unsigned width = 0, rows = 0;
  std::vector<std::uint8_t> pixels;  // width × rows, top row first, 0 to 255
  float advance = 0.f;
  bool hasInk() const {
    return std::any_of(pixels.begin(), pixels.end(), [](std::uint8_t p) { return p != 0; });
  }
};

// Draws the glyph of the face's index; false when FreeType cannot, or
// when the glyph is larger than limit pixels across or away from the
// baseline (a hostile file's glyph would cost any memory).
bool draw(FreeType& freeType, FT_UInt index, int limit, Drawn& drawn) {
  FT_Face face = freeType.face;
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT))
    return false;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL))
    return false;
  const FT_Bitmap& bitmap = slot->bitmap;
  if (int(bitmap.width) > limit || int(bitmap.rows) > limit || std::abs(slot->bitmap_top) > limit ||
      std::abs(slot->bitmap_left) > limit)
    return false;
  drawn.left = slot->bitmap_left;
  drawn.top = slot->bitmap_top;
  drawn.advance = float(slot->advance.x) / 64.f;
  drawn.width = bitmap.width;
  drawn.rows = bitmap.rows;
  drawn.pixels.assign(std::size_t(bitmap.width) * bitmap.rows, 0);
  if (drawn.pixels.empty())
    return true;
  // Monochrome, two- and four-bit, coloured and LCD bitmaps all become one
  // byte per pixel, in num_grays levels.
  FT_Bitmap grey;
  FT_Bitmap_Init(&grey);
  const bool converted = FT_Bitmap_Convert(freeType.library, &bitmap, &grey, 1) == 0 &&
                         grey.width == bitmap.width && grey.rows == bitmap.rows && grey.num_grays > 1;
  if (converted) {
    const unsigned top = grey.num_grays - 1;
    const int pitch = grey.pitch;
    for (unsigned y = 0; y < grey.rows; y++) {
      const unsigned char* row =
          pitch >= 0 ? grey.buffer + std::size_t(y) * unsigned(pitch)
                     : grey.buffer + std::size_t(grey.rows - 1 - y) * unsigned(-pitch);
      for (unsigned x = 0; x < grey.width; x++)
        drawn.pixels[std::size_t(y) * grey.width + x] =
            std::uint8_t(std::min(255u, (unsigned(row[x]) * 255u + top / 2) / top));
    }
  }
  FT_Bitmap_Done(freeType.library, &grey);
  return converted;
}

// An outlined box for fonts whose glyph 0 is blank: half an em wide, as
// high as a capital letter roughly, one line a sixteenth of an em thick.
Drawn makeBox(unsigned pixelsPerEm) {
  Drawn box;
  box.width = std::max(3u, pixelsPerEm / 2);
  box.rows = std::max(3u, pixelsPerEm * 7 / 10);
  box.left = int(pixelsPerEm / 10);
  box.top = int(box.rows);
  box.advance = float(box.width + 2 * unsigned(box.left));
  const unsigned line = std::max(1u, pixelsPerEm / 16);
  box.pixels.assign(std::size_t(box.width) * box.rows, 0);
  for (unsigned y = 0; y < box.rows; y++)
    for (unsigned x = 0; x < box.width; x++)
      if (x < line || y < line || x + line >= box.width || y + line >= box.rows)
        box.pixels[std::size_t(y) * box.width + x] = 255;
  return box;
}

// The glyph as kesh::Font holds it: an image `height` rows high whose row
// `above` - top is the bitmap's top, centred on the pen's line. Blanks get
// a one-pixel square; a one-column bitmap an empty second column (an image
// one pixel wide would be stored as a row).
Font::Glyph toGlyph(const Drawn& drawn, int above, unsigned height) {
  Font::Glyph glyph;
  glyph.advance = drawn.advance;
  if (!drawn.hasInk()) {
    glyph.image = new Image(GREY8, 1, 1);
    return glyph;
  }
  const unsigned width = drawn.width == 1 && height > 1 ? 2 : drawn.width;
  glyph.image = new Image(GREY8, width, height);
  const unsigned first = unsigned(above - drawn.top);
  for (unsigned y = 0; y < drawn.rows; y++)
    for (unsigned x = 0; x < drawn.width; x++)
      glyph.image->getPixels()[std::size_t(first + y) * width + x] = drawn.pixels[std::size_t(y) * drawn.width + x];
  glyph.bearing = Vector2(float(drawn.left), float(height) * 0.5f);
  return glyph;
}

bool hasFontSuffix(const std::string& name) {
  if (name.size() < 5)
    return false;
  std::string suffix = name.substr(name.size() - 4);
  for (char& c : suffix)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return suffix == ".ttf" || suffix == ".otf";
}

}  // namespace

FontCodecFreeType::FontCodecFreeType(unsigned pixelsPerEm)
    : ResourceCodec<Font>("FreeType font codec"), pixelsPerEm(pixelsPerEm) {
  if (pixelsPerEm < 1 || pixelsPerEm > MAX_PIXELS_PER_EM)
    throw Exception("Font size out of range");
  for (const char* suffix : {"ttf", "otf", "TTF", "OTF"})
    addSuffix(suffix);
}

Font* FontCodecFreeType::read(Stream& stream, const std::string& name) {
  const std::string file = stream.getFileName().empty() ? name : stream.getFileName();

  // Read whole: FreeType reads the face from memory, which lives as long
  // as the face does.
  std::vector<FT_Byte> data;
  for (;;) {
    const std::size_t had = data.size();
    if (had > MAX_FILE_SIZE) {
      Log::error("Font file %s is too large", file.c_str());
      return nullptr;
    }
    data.resize(had + 65536);
    const std::size_t got = stream.read(data.data() + had, 65536);
    data.resize(had + got);
    if (got == 0)
      break;
  }

  if (data.empty()) {
    Log::error("Cannot read font %s: empty file", file.c_str());
    return nullptr;
  }
  FreeType freeType;
  if (FT_Error error = FT_Init_FreeType(&freeType.library)) {
    Log::error("Cannot read font %s: %s", file.c_str(), reason(error).c_str());
    return nullptr;
  }
  if (sharpStems) {
    FT_UInt interpreter = TT_INTERPRETER_VERSION_35;
    FT_Property_Set(freeType.library, "truetype", "interpreter-version", &interpreter);
  }
  if (FT_Error error = FT_New_Memory_Face(freeType.library, data.data(), FT_Long(data.size()), 0, &freeType.face)) {
    Log::error("Cannot read font %s: %s", file.c_str(), reason(error).c_str());
    return nullptr;
  }
  FT_Face face = freeType.face;
  if (FT_Set_Pixel_Sizes(face, 0, pixelsPerEm)) {
    Log::error("Font %s cannot be drawn at %u pixels per em", file.c_str(), pixelsPerEm);
    return nullptr;
  }

  const int limit = int(pixelsPerEm) * 8;
  std::string characters;
  std::vector<Drawn> drawn;
  std::vector<FT_UInt> indices;
  for (unsigned byte = 0x20; byte <= 0xFF; byte++) {
    const char32_t code = toCodePoint(static_cast<unsigned char>(byte));
    // Control characters have no glyph to draw.
    if (code == 0x7F || (code >= 0x80 && code < 0xA0))
      continue;
    const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(code));
    if (index == 0)
      continue;
    Drawn glyph;
    if (!draw(freeType, index, limit, glyph)) {
      Log::warning("Glyph of character U+%04X in font %s cannot be drawn; left out", unsigned(code), file.c_str());
      continue;
    }
    characters += char(byte);
    drawn.push_back(std::move(glyph));
    indices.push_back(index);
  }
  Drawn missing;
  if (!draw(freeType, 0, limit, missing) || !missing.hasInk())
    missing = makeBox(pixelsPerEm);

  // Rows above and below the baseline that every glyph fits in.
  int above = 0, below = 0;
  bool ink = false;
  auto reach = [&](const Drawn& glyph) {
    if (!glyph.hasInk())
      return;
    ink = true;
    above = std::max(above, glyph.top);
    below = std::max(below, int(glyph.rows) - glyph.top);
  };
  for (const Drawn& glyph : drawn)
    reach(glyph);
  if (!ink) {
    Log::error("No glyphs found");
    return nullptr;
  }
  reach(missing);
  const unsigned height = unsigned(above + below);

  Font::Parts parts;
  parts.characters = characters;
  for (const Drawn& glyph : drawn)
    parts.glyphs.push_back(toGlyph(glyph, above, height));
  parts.missing = toGlyph(missing, above, height);
  parts.baseline = float(below);
  parts.pixelsPerEm = pixelsPerEm;
  if (FT_HAS_KERNING(face)) {
    for (std::size_t l = 0; l < indices.size(); l++) {
      for (std::size_t r = 0; r < indices.size(); r++) {
        FT_Vector delta;
        if (FT_Get_Kerning(face, indices[l], indices[r], FT_KERNING_DEFAULT, &delta) == 0 && delta.x != 0)
          parts.kerning[Font::kerningKey(characters[l], characters[r])] = float(delta.x) / 64.f;
      }
    }
  }
  return Font::create(std::move(parts), name);
}

bool FontCodecFreeType::write(Stream&, const Font&) {
  return false;
}

bool FontCodecFreeType::parseName(const std::string& name, std::string& file, unsigned& size) {
  if (hasFontSuffix(name)) {
    file = name;
    size = DEFAULT_PIXELS_PER_EM;
    return true;
  }
  const std::size_t blank = name.rfind(' ');
  if (blank == std::string::npos || !hasFontSuffix(name.substr(0, blank)))
    return false;
  const std::string text = name.substr(blank + 1);
  unsigned value = 0;
  bool number = !text.empty() && text.size() <= 6;
  for (char c : text) {
    if (c < '0' || c > '9')
      number = false;
    else
      value = value * 10 + unsigned(c - '0');
  }
  if (!number || value < 1 || value > MAX_PIXELS_PER_EM) {
    Log::error("Font size %s out of range (1 to %u)", text.c_str(), MAX_PIXELS_PER_EM);
    return false;
  }
  file = name.substr(0, blank);
  size = value;
  return true;
}

Font* FontCodecFreeType::load(const std::string& file, unsigned size, const std::string& name) {
  if (file.empty())
    return nullptr;
  std::vector<Path> candidates;
  if (file[0] == '/') {
    candidates.push_back(Path(file));
  } else {
    for (const Path& folder : Resource<Font>::getSearchPaths())
      candidates.push_back(folder + file);
  }
  FontCodecFreeType codec(size);
  for (const Path& candidate : candidates)
    if (candidate.isFile())
      return codec.read(candidate, name);
  return nullptr;
}

}  // namespace kesh
