#include <tovel/render/Font.h>

#include <tovel/GL/Context.h>
#include <tovel/GL/Renderer.h>
#include <tovel/GL/StateCacheCalls.h>

#include <kesh/Font.h>
#include <kesh/FontCodecFreeType.h>
#include <kesh/Image.h>
#include <kesh/Log.h>
#include <kesh/Ptr.h>
#include <kesh/TextEncoding.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

namespace tovel::render {

namespace {

// The smallest power of two strictly above value, at least 2; saturates
// far beyond any texture size.
std::uint64_t powerAbove(std::uint64_t value) {
  std::uint64_t power = 2;
  while (power <= value && power < (std::uint64_t(1) << 40))
    power *= 2;
  return power;
}

float roundToPixel(float value) {
  return std::floor(value + 0.5f);
}

// The characters whose ink ends on the baseline in ordinary type: no
// descenders, no tails (Q, J) and no marks that hang below.
bool sitsOnBaseline(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z' && c != 'J' && c != 'Q') ||
         (c >= 'a' && c <= 'z' && c != 'g' && c != 'j' && c != 'p' && c != 'q' && c != 'y');
}

// Rows below the lowest inked row of a GREY8 image stored top row first;
// the image's height when it has no ink.
unsigned rowsBelowInk(const kesh::Image& image) {
  const unsigned w = image.getWidth(), h = image.getHeight();
  for (unsigned row = h; row > 0; row--) {
    const std::uint8_t* pixels = image.getPixels() + std::size_t(row - 1) * w;
    for (unsigned x = 0; x < w; x++)
      if (pixels[x])
        return h - row;
  }
  return h;
}

}  // namespace

Font::Font(const std::string& name) : kesh::DerivedResource<Font, kesh::Font>(name) {
  glyphMap.fill(NO_GLYPH);
}

Font::~Font() = default;

Font* Font::createInstance(const kesh::Font& base, const std::string& name) {
  kesh::Ptr<Font> font(new Font(name));
  if (!font->init(base))
    return nullptr;
  if (!base.getPath().isEmpty()) {
    font->setPath(base.getPath());
    font->watchFile(base.getPath());
    if (!base.getImagePath().isEmpty())
      font->watchFile(base.getImagePath());
  }
  return font.release();
}

kesh::Reloadable::Result Font::reload(const kesh::Path&) {
  // A drawn font is drawn again at its size; the registry's codec for its
  // suffix would draw it at the default one.
  kesh::Ref<kesh::Font> base(pixelsPerEm ? kesh::FontCodecFreeType(pixelsPerEm).read(getPath(), std::string())
                                         : kesh::Resource<kesh::Font>::readFile(getPath()));
  if (!base)
    return FAILED;
  kesh::Ptr<Font> fresh(new Font(std::string()));
  if (!fresh->init(*base))
    return FAILED;
  glyphs.swap(fresh->glyphs);
  std::swap(glyphMap, fresh->glyphMap);
  std::swap(missingIndex, fresh->missingIndex);
  kerning.swap(fresh->kerning);
  reported.reset();
  std::swap(solidTexel, fresh->solidTexel);
  std::swap(width, fresh->width);
  std::swap(height, fresh->height);
  std::swap(ascender, fresh->ascender);
  std::swap(descender, fresh->descender);
  std::swap(baseline, fresh->baseline);
  // The old atlas goes once the pass lets go of it too.
  texture = fresh->texture.get();
  pass.getTextureLayer(0).setTexture(texture.get());
  // The glyph image may have moved to another folder of the search paths.
  if (!base->getImagePath().isEmpty())
    watchFile(base->getImagePath());
  return RELOADED;
}

Font* Font::readInstance(const std::string& name) {
  if (Font* existing = find(name))
    return existing;
  if (const kesh::Font* base = kesh::Font::find(name))
    return createInstance(*base, name);
  // Held only while the render font is made.
  std::string file;
  unsigned size = 0;
  kesh::Ref<kesh::Font> loaded(kesh::FontCodecFreeType::parseName(name, file, size)
                                   ? kesh::FontCodecFreeType::load(file, size, name)
                                   : kesh::Resource<kesh::Font>::load(name));
  if (!loaded)
    return nullptr;
  return createInstance(*loaded, name);
}

void Font::getAtlasSize(std::size_t characterCount, float glyphWidth, float glyphHeight,
                        unsigned maxTextureSize, unsigned& atlasWidth, unsigned& atlasHeight) {
  // Below 2 a row could not hold a single cell column; OpenGL promises 64.
  const std::uint64_t limit = std::max(maxTextureSize, 2u);
  const std::uint64_t cellWidth = std::uint64_t(std::ceil(std::max(glyphWidth, 0.f))) + 1;
  const std::uint64_t cellHeight = std::uint64_t(std::ceil(std::max(glyphHeight, 0.f))) + 1;
  const std::uint64_t extent = characterCount * cellWidth;
  const std::uint64_t w = std::min(limit, powerAbove(extent));
  const std::uint64_t rows = (extent + (w - 2)) / (w - 1);
  atlasWidth = unsigned(w);
  atlasHeight = unsigned(std::min(limit, powerAbove(rows * cellHeight)));
}

bool Font::init(const kesh::Font& base) {
  if (!GL::Context::get()) {
    kesh::Log::error("Cannot create font without OpenGL context");
    return false;
  }
  const unsigned limit = std::max(GL::Context::get()->getLimits().maxTextureSize, 2u);

  const std::string& characters = base.getCharacters();
  std::vector<const kesh::Image*> images;
  glyphs.reserve(characters.size() + 1);
  ascender = descender = 0.f;
  for (char character : characters) {
    glyphs.emplace_back();
    Glyph& glyph = glyphs.back();
    glyphMap[static_cast<unsigned char>(character)] = std::uint32_t(glyphs.size() - 1);
    const kesh::Font::Glyph* source = base.getGlyph(character);
    if (!source) {
      kesh::Log::error("No glyph for character %c", character);
      return false;
    }
    const kesh::Image& image = *source->image;
    images.push_back(&image);
    glyph.advance = source->advance;
    glyph.bearing = source->bearing;
    glyph.size = kesh::Vector2(float(image.getWidth()), float(image.getHeight()));
    ascender = std::max(ascender, glyph.bearing.y);
    descender = std::max(descender, glyph.size.y - glyph.bearing.y);
  }
  if (const kesh::Font::Glyph* missing = base.getMissingGlyph()) {
    missingIndex = std::uint32_t(glyphs.size());
    images.push_back(missing->image.get());
    Glyph& glyph = glyphs.emplace_back();
    glyph.advance = missing->advance;
    glyph.bearing = missing->bearing;
    glyph.size = kesh::Vector2(float(missing->image->getWidth()), float(missing->image->getHeight()));
  }

  unsigned atlasWidth, atlasHeight;
  getAtlasSize(images.size(), base.getWidth(), base.getHeight(), limit, atlasWidth,
               atlasHeight);
  const unsigned cellHeight = unsigned(std::ceil(base.getHeight())) + 1;

  // Rows from the bottom left, one pixel between glyphs, rows a cell
  // height apart; a row ends where the next glyph's own width would pass
  // the edge. The computed size budgets whole cells per row, which the
  // one-pixel margins can overrun by a row: then the atlas grows taller,
  // up to OpenGL's limit, rather than refusing a font that fits.
  std::vector<std::pair<unsigned, unsigned>> positions(images.size());
  auto pack = [&]() {
    unsigned x = 1, y = 1;
    for (std::size_t i = 0; i < images.size(); i++) {
      const unsigned w = images[i]->getWidth(), h = images[i]->getHeight();
      if (std::uint64_t(x) + w + 2 > atlasWidth) {
        y += cellHeight;
        x = 1;
        if (std::uint64_t(y) + h + 2 > atlasHeight)
          return false;
      }
      if (std::uint64_t(x) + w > atlasWidth || std::uint64_t(y) + h > atlasHeight)
        return false;
      positions[i] = {x, y};
      x += w + 1;
    }
    return true;
  };
  while (!pack()) {
    if (atlasHeight >= limit) {
      kesh::Log::error("No more room in font texture");
      return false;
    }
    atlasHeight = std::min(atlasHeight * 2, limit);
  }

  // The glyphs are placed in the image first and the texture is made from
  // it once: one upload instead of one per glyph. The image stores its
  // top row first; positions count from the bottom.
  kesh::Image atlas(kesh::ALPHA8, atlasWidth, atlasHeight);
  std::map<unsigned, unsigned> baselineVotes;
  unsigned lowestInk = ~0u;
  for (std::size_t i = 0; i < images.size(); i++) {
    const auto [x, y] = positions[i];
    kesh::Image grey(*images[i]);
    grey.convert(kesh::GREY8);
    const unsigned w = grey.getWidth(), h = grey.getHeight();
    for (unsigned row = 0; row < h; row++)
      std::memcpy(atlas.getPixels() + std::size_t(atlasHeight - y - h + row) * atlasWidth + x,
                  grey.getPixels() + std::size_t(row) * w, w);
    // A one-column glyph comes with an empty second column (kesh::Font):
    // the glyph is its ink, so that text measures what it draws.
    // Every column of a longer span holds ink.
    unsigned inkWidth = w;
    if (w == 2) {
      inkWidth = 1;
      for (unsigned row = 0; row < h && inkWidth == 1; row++)
        if (grey.getPixels()[std::size_t(row) * 2 + 1])
          inkWidth = 2;
    }
    glyphs[i].size.x = float(inkWidth);
    glyphs[i].textureArea =
        kesh::Rectangle(float(x) / float(atlasWidth), float(y) / float(atlasHeight),
                        float(inkWidth) / float(atlasWidth), float(h) / float(atlasHeight));
    const unsigned below = rowsBelowInk(grey);
    if (below < h) {
      if (i < characters.size() && sitsOnBaseline(characters[i]))
        baselineVotes[below]++;
      lowestInk = std::min(lowestInk, below);
    }
  }
  // Round letters dip a pixel below the line and some glyphs sit above
  // it: the most common bottom is the line (the lower one on a tie).
  baseline = lowestInk == ~0u ? 0.f : float(lowestInk);
  unsigned votes = 0;
  for (const auto& [below, count] : baselineVotes)
    if (count > votes)
      votes = count, baseline = float(below);
  if (base.getBaseline() >= 0.f)
    baseline = base.getBaseline();
  kerning = base.getKerningPairs();
  pixelsPerEm = base.getPixelsPerEm();

  // The bottom left texel lies in the margin, where no glyph is sampled.
  atlas.getPixels()[std::size_t(atlasHeight - 1) * atlasWidth] = 255;
  solidTexel = kesh::Vector2(0.5f / float(atlasWidth), 0.5f / float(atlasHeight));

  texture = GL::Texture::createInstance(atlas, 0);
  if (!texture)
    return false;

  pass.setDepthTesting(false);
  pass.setDepthWriting(false);
  pass.setDefaultColor(kesh::ColorRGBA(1.f, 1.f, 1.f, 1.f));
  pass.setSrcFactor(GL::BlendFactor::SRC_ALPHA);
  pass.setDstFactor(GL::BlendFactor::ONE_MINUS_SRC_ALPHA);
  GL::TextureLayer& layer = pass.createTextureLayer();
  layer.setTexture(texture.get());
  layer.setCombineMode(GL_MODULATE);
  // Glyph texels of a cut font map one to one onto pixels; nearest
  // sampling keeps them sharp where a bearing (centred digits) puts a
  // glyph at half a pixel. A drawn font is mostly shown scaled, where
  // bilinear sampling keeps its grey edges smooth; drawn unscaled, every
  // pixel centre still meets a texel centre. The pixel of margin around
  // each glyph keeps its neighbours out of the samples.
  const GLenum filter = pixelsPerEm ? GL_LINEAR : GL_NEAREST;
  layer.setMinFilter(filter);
  layer.setMagFilter(filter);
  layer.setAddressMode(GL_CLAMP);

  width = base.getWidth();
  height = base.getHeight();
  return true;
}

const Font::Glyph* Font::findGlyph(char character) const {
  const std::uint32_t index = glyphMap[static_cast<unsigned char>(character)];
  return index == NO_GLYPH ? nullptr : &glyphs[index];
}

float Font::getKerning(char left, char right) const {
  auto it = kerning.find(kesh::Font::kerningKey(left, right));
  return it == kerning.end() ? 0.f : it->second;
}

template <typename Place>
void Font::layOut(const std::string& text, Place&& place) const {
  kesh::Vector2 pen;
  const Glyph* missing = getMissingGlyph();
  const Glyph* fallback = missing ? missing : findGlyph('?');
  // The character before, when it had its own glyph: kerning applies
  // between two such.
  char previous = 0;
  bool kerns = false;
  for (char character : text) {
    if (character == '\t') {
      place(character, nullptr, kesh::Rectangle(pen, kesh::Vector2()), pen);
      pen.x += width * 3.f;
      kerns = false;
    } else if (character == '\n') {
      place(character, nullptr, kesh::Rectangle(pen, kesh::Vector2()), pen);
      pen.x = 0.f;
      pen.y -= height * 1.2f;
      kerns = false;
    } else {
      const Glyph* glyph = findGlyph(character);
      const Glyph* drawn = glyph;
      if (glyph) {
        if (kerns && !kerning.empty())
          pen.x = roundToPixel(pen.x + getKerning(previous, character));
        previous = character;
        kerns = true;
      } else {
        const unsigned char byte = static_cast<unsigned char>(character);
        if (!reported[byte]) {
          reported[byte] = true;
          kesh::Log::warning("Font %s has no glyph for character U+%04X", getName().c_str(),
                             unsigned(kesh::toCodePoint(byte)));
        }
        glyph = fallback;
        drawn = missing;
        kerns = false;
      }
      if (!glyph)
        continue;
      place(character, drawn,
            kesh::Rectangle(pen.x + glyph->bearing.x, pen.y - glyph->size.y + glyph->bearing.y,
                            glyph->size.x, glyph->size.y),
            pen);
      pen.x += glyph->advance;
    }
    pen.x = roundToPixel(pen.x);
    pen.y = roundToPixel(pen.y);
  }
}

void Font::getTextLayout(const std::string& text, std::vector<GlyphLayout>& layouts) const {
  layOut(text, [&](char character, const Glyph*, const kesh::Rectangle& area, const kesh::Vector2& pen) {
    layouts.push_back(GlyphLayout{area, pen, character});
  });
}

kesh::Rectangle Font::getTextMetrics(const std::string& text) const {
  // Enclosing the areas edge by edge gives what Rectangle::envelop would,
  // starting from the origin, without normalising on every step.
  float x0 = 0.f, y0 = 0.f, x1 = 0.f, y1 = 0.f;
  layOut(text, [&](char, const Glyph*, const kesh::Rectangle& area, const kesh::Vector2&) {
    x0 = std::min(x0, area.position.x);
    y0 = std::min(y0, area.position.y);
    x1 = std::max(x1, area.position.x + area.size.x);
    y1 = std::max(y1, area.position.y + area.size.y);
  });
  return kesh::Rectangle(x0, y0, x1 - x0, y1 - y0);
}

template <typename Quad>
void Font::placeGlyphs(const std::string& text, float scale, Quad&& quad) const {
  const kesh::Vector2 origin(roundToPixel(penPosition.x), roundToPixel(penPosition.y));
  layOut(text, [&](char character, const Glyph* glyph, const kesh::Rectangle&, const kesh::Vector2& pen) {
    // Null for tabs, line feeds and the '?' stand-in, which is for
    // measuring only.
    if (!glyph || character == ' ')
      return;
    // The layout's area, moved down and left to whole pixels: bearings of
    // half a pixel (odd glyph heights, centred digits) would otherwise put
    // pixel centres on texel edges, and glyphs would lose or double a
    // column or a row. Moving down and left keeps the ink inside the
    // text's metrics rounded outwards.
    const float left = std::floor(origin.x + (pen.x + glyph->bearing.x) * scale);
    const float bottom = std::floor(origin.y + (pen.y + glyph->bearing.y - glyph->size.y) * scale);
    quad(*glyph, left, bottom, left + glyph->size.x * scale, bottom + glyph->size.y * scale);
  });
}

void Font::drawText(const std::string& text, float scale) {
  // Pen positions are in the frame's units.
  if (GL::Renderer* renderer = GL::Renderer::get())
    renderer->requireProjection();
  pass.apply();
  bool begun = false;
  placeGlyphs(text, scale, [&](const Glyph& glyph, float left, float bottom, float right, float top) {
    if (!begun) {
      GL::counted::begin(GL_QUADS);
      begun = true;
    }
    const kesh::Rectangle& t = glyph.textureArea;
    const float s0 = t.position.x, s1 = t.position.x + t.size.x;
    const float t0 = t.position.y, t1 = t.position.y + t.size.y;
    GL::counted::textureCoordinate(s0, t0);
    GL::counted::vertex(left, bottom);
    GL::counted::textureCoordinate(s1, t0);
    GL::counted::vertex(right, bottom);
    GL::counted::textureCoordinate(s1, t1);
    GL::counted::vertex(right, top);
    GL::counted::textureCoordinate(s0, t1);
    GL::counted::vertex(left, top);
  });
  if (begun)
    GL::counted::end();
}

void Font::drawText(const std::string& text, GL::Renderer& renderer) const {
  placeGlyphs(text, 1.f, [&](const Glyph& glyph, float left, float bottom, float right, float top) {
    const kesh::Rectangle& t = glyph.textureArea;
    renderer.fillTexturedRectangle(left, bottom, right, top, t.position.x, t.position.y, t.position.x + t.size.x,
                                   t.position.y + t.size.y, *texture);
  });
}

}  // namespace tovel::render
