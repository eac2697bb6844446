// Synthesises the production's full-screen images and writes them as PNG
// through the image codec: <out>/title.png, plasma.png, rings.png,
// gradient.png, grid.png and credits.png, each 512 by 512. Lettering is
// drawn by FreeType from DejaVu Sans (Debian's fonts-dejavu-core),
// anti-aliased. The output is the same bytes on every run: nothing random,
// nothing read but the two font files.
//
// The show draws every image at its own aspect ratio (data/post/picture),
// so each is drawn with square pixels: rings come out round on any
// screen.
//
// The codec writes rows without PNG filtering, which leaves deflate alone
// with the raw bytes; the art is shaped so that it still compresses: flat
// colour fields, gradients that repeat row after row, or a diagonal that
// repeats each row shifted by one pixel.
//
// Contents: colour helpers; Canvas (float pixels, blending, output);
// blur; Lettering (FreeType); one function per image; main.
//
// Usage: make_images [output folder, default "data"]

#include <kesh/Image.h>
#include <kesh/ImageCodecPNG.h>
#include <kesh/Path.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* const FONT_REGULAR = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

const unsigned SIZE = 512;
// Image pixels per unit of width for every unit of height: 1, square
// pixels, as the show draws them.
const float SQUEEZE = 1.f;
const float PI = 3.14159265358979f;

// ---------------------------------------------------------------------------
// Colour helpers

struct RGB {
  float r = 0.f, g = 0.f, b = 0.f;
};

RGB operator+(RGB a, RGB b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
RGB operator*(RGB a, float s) { return {a.r * s, a.g * s, a.b * s}; }

RGB mix(RGB a, RGB b, float t) { return a * (1.f - t) + b * t; }

float clamp01(float v) { return std::min(1.f, std::max(0.f, v)); }

float smoothstep(float edge0, float edge1, float x) {
  const float t = clamp01((x - edge0) / (edge1 - edge0));
  return t * t * (3.f - 2.f * t);
}

// A colour from 0xRRGGBB.
RGB hex(unsigned value) {
  return {float((value >> 16) & 0xFF) / 255.f, float((value >> 8) & 0xFF) / 255.f,
          float(value & 0xFF) / 255.f};
}

// Colour stops at increasing positions; between two stops the colour
// eases (smoothstep) from one to the next, so no kink shows as a band.
struct Stop {
  float at;
  RGB color;
};

RGB ramp(const std::vector<Stop>& stops, float t) {
  if (t <= stops.front().at)
    return stops.front().color;
  for (std::size_t i = 1; i < stops.size(); i++) {
    if (t <= stops[i].at) {
      const float u = (t - stops[i - 1].at) / (stops[i].at - stops[i - 1].at);
      return mix(stops[i - 1].color, stops[i].color, smoothstep(0.f, 1.f, u));
    }
  }
  return stops.back().color;
}

// ---------------------------------------------------------------------------
// Canvas: straight (not premultiplied) colour and alpha in floats, top row
// first like kesh::Image.

// One float per pixel: coverage masks and glows.
struct Mask {
  unsigned width, height;
  std::vector<float> values;

  Mask(unsigned width, unsigned height) : width(width), height(height), values(width * height) {}
  float& at(unsigned x, unsigned y) { return values[y * width + x]; }
  float at(unsigned x, unsigned y) const { return values[y * width + x]; }
};

class Canvas {
public:
  Canvas(unsigned width, unsigned height) : width(width), height(height), color(width * height),
                                            alpha(width * height, 1.f) {}

  void set(unsigned x, unsigned y, RGB c, float a = 1.f) {
    color[y * width + x] = c;
    alpha[y * width + x] = a;
  }
  RGB get(unsigned x, unsigned y) const { return color[y * width + x]; }

  // Paints c over the pixel with opacity a (the pixel's alpha is kept).
  void blend(unsigned x, unsigned y, RGB c, float a) {
    RGB& p = color[y * width + x];
    p = mix(p, c, clamp01(a));
  }
  // Adds light: glows.
  void add(unsigned x, unsigned y, RGB c) {
    RGB& p = color[y * width + x];
    p = p + c;
  }

  // Bytes rounded to nearest, clamped to 0..255.
  kesh::Image toImage(bool withAlpha) const {
    kesh::Image image(withAlpha ? kesh::RGBA8888 : kesh::RGB888, width, height);
    std::uint8_t* out = image.getPixels();
    auto byte = [](float v) { return std::uint8_t(std::lround(clamp01(v) * 255.f)); };
    for (std::size_t i = 0; i < color.size(); i++) {
      *out++ = byte(color[i].r);
      *out++ = byte(color[i].g);
      *out++ = byte(color[i].b);
      if (withAlpha)
        *out++ = byte(alpha[i]);
    }
    return image;
  }

  const unsigned width, height;

private:
  std::vector<RGB> color;
  std::vector<float> alpha;
};

// ---------------------------------------------------------------------------
// Blur: a separable Gaussian, edges clamped.

Mask blur(const Mask& source, float sigma) {
  const int radius = int(std::ceil(sigma * 3.f));
  std::vector<float> kernel(std::size_t(2 * radius + 1));
  float sum = 0.f;
  for (int i = -radius; i <= radius; i++) {
    kernel[std::size_t(i + radius)] = std::exp(-float(i * i) / (2.f * sigma * sigma));
    sum += kernel[std::size_t(i + radius)];
  }
  for (float& k : kernel)
    k /= sum;

  const int w = int(source.width), h = int(source.height);
  Mask across(source.width, source.height), result(source.width, source.height);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      float v = 0.f;
      for (int i = -radius; i <= radius; i++)
        v += kernel[std::size_t(i + radius)] * source.at(unsigned(std::clamp(x + i, 0, w - 1)), unsigned(y));
      across.at(unsigned(x), unsigned(y)) = v;
    }
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      float v = 0.f;
      for (int i = -radius; i <= radius; i++)
        v += kernel[std::size_t(i + radius)] * across.at(unsigned(x), unsigned(std::clamp(y + i, 0, h - 1)));
      result.at(unsigned(x), unsigned(y)) = v;
    }
  return result;
}

// ---------------------------------------------------------------------------
// Lettering: one line of text in one face, laid out with the font's
// unhinted advances and kerning, each glyph rendered anti-aliased at its
// exact sub-pixel position. Light hinting snaps only vertical features,
// which keeps small text crisp without bending the spacing.

class Lettering {
public:
  Lettering() {
    if (FT_Init_FreeType(&library))
      library = nullptr;
  }
  ~Lettering() {
    for (FT_Face face : faces)
      FT_Done_Face(face);
    if (library)
      FT_Done_FreeType(library);
  }
  Lettering(const Lettering&) = delete;
  Lettering& operator=(const Lettering&) = delete;

  // Null after printing why.
  FT_Face open(const char* file) {
    FT_Face face = nullptr;
    if (!library || FT_New_Face(library, file, 0, &face)) {
      std::fprintf(stderr, "Cannot open font %s\n", file);
      return nullptr;
    }
    faces.push_back(face);
    return face;
  }

  // Draws text into mask (coverage 0..1, overlapping ink keeps the larger
  // value) centred on column centreX with its baseline on row baseline.
  // em is the height in pixels; widths are squeezed by SQUEEZE.
  static bool draw(Mask& mask, FT_Face face, const std::string& text, float em, float centreX,
                   float baseline) {
    if (FT_Set_Char_Size(face, FT_F26Dot6(std::lround(em * SQUEEZE * 64.f)),
                         FT_F26Dot6(std::lround(em * 64.f)), 72, 72))
      return false;
    const FT_Int32 flags = FT_LOAD_TARGET_LIGHT;

    // First pass: the pen positions in 1/64 pixel.
    std::vector<FT_UInt> glyphs;
    std::vector<FT_Pos> pens;
    FT_Pos pen = 0;
    FT_UInt previous = 0;
    for (unsigned char c : text) {
      const FT_UInt glyph = FT_Get_Char_Index(face, c);
      if (previous && FT_HAS_KERNING(face)) {
        FT_Vector kerning;
        if (!FT_Get_Kerning(face, previous, glyph, FT_KERNING_UNFITTED, &kerning))
          pen += kerning.x;
      }
      if (FT_Load_Glyph(face, glyph, flags))
        return false;
      glyphs.push_back(glyph);
      pens.push_back(pen);
      pen += face->glyph->linearHoriAdvance >> 10;  // 16.16 to 26.6
      previous = glyph;
    }

    // Second pass: render each glyph shifted by its pen's fraction.
    const FT_Pos origin = FT_Pos(std::lround((centreX * 64.f) - float(pen) / 2.f));
    const int baseRow = int(std::lround(baseline));
    for (std::size_t i = 0; i < glyphs.size(); i++) {
      const FT_Pos x = origin + pens[i];
      const FT_Pos whole = x >= 0 ? x / 64 : -((-x + 63) / 64);
      if (FT_Load_Glyph(face, glyphs[i], flags))
        return false;
      FT_GlyphSlot slot = face->glyph;
      if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;
      FT_Outline_Translate(&slot->outline, x - whole * 64, 0);
      if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL))
        return false;
      const FT_Bitmap& bitmap = slot->bitmap;
      for (unsigned row = 0; row < bitmap.rows; row++) {
        const int y = baseRow - slot->bitmap_top + int(row);
        if (y < 0 || y >= int(mask.height))
          continue;
        for (unsigned column = 0; column < bitmap.width; column++) {
          const int px = int(whole) + slot->bitmap_left + int(column);
          if (px < 0 || px >= int(mask.width))
            continue;
          const float coverage = float(bitmap.buffer[int(row) * bitmap.pitch + int(column)]) / 255.f;
          float& m = mask.at(unsigned(px), unsigned(y));
          m = std::max(m, coverage);
        }
      }
    }
    return true;
  }

private:
  FT_Library library = nullptr;
  std::vector<FT_Face> faces;
};

// ---------------------------------------------------------------------------
// The images

// Deep night blue at the top to dark violet at the bottom; one colour per
// row.
void nightBackground(Canvas& canvas, RGB top, RGB bottom) {
  for (unsigned y = 0; y < canvas.height; y++) {
    const RGB c = mix(top, bottom, float(y) / float(canvas.height - 1));
    for (unsigned x = 0; x < canvas.width; x++)
      canvas.set(x, y, c);
  }
}

// Paints lettering: a wide soft halo, a tight glow, then the letters with
// a vertical fill from top to bottom between rows top and bottom.
void paintLettering(Canvas& canvas, const Mask& ink, RGB halo, float haloSigma, RGB glow,
                    float glowSigma, RGB fillTop, RGB fillBottom, float top, float bottom) {
  const Mask wide = blur(ink, haloSigma);
  const Mask tight = blur(ink, glowSigma);
  for (unsigned y = 0; y < canvas.height; y++) {
    const RGB fill = mix(fillTop, fillBottom, clamp01((float(y) - top) / (bottom - top)));
    for (unsigned x = 0; x < canvas.width; x++) {
      canvas.add(x, y, halo * wide.at(x, y) + glow * tight.at(x, y));
      canvas.blend(x, y, fill, ink.at(x, y));
    }
  }
}

bool makeTitle(Canvas& canvas, Lettering& lettering) {
  FT_Face bold = lettering.open(FONT_BOLD);
  if (!bold)
    return false;
  nightBackground(canvas, hex(0x05041A), hex(0x150A2E));

  // "brindel" has no descenders: its ascenders (0.76 em) sit centred a
  // little above the middle.
  const float em = 132.f, baseline = 300.f;
  Mask ink(canvas.width, canvas.height);
  if (!Lettering::draw(ink, bold, "brindel", em, SIZE / 2.f, baseline))
    return false;
  paintLettering(canvas, ink, hex(0x7A2CFF) * 1.6f, 28.f, hex(0x39C6FF) * 0.7f, 6.f,
                 hex(0xFFFFFF), hex(0xB9E6FF), baseline - 0.76f * em, baseline);

  // A thin rule under the word, fading out at both ends.
  const float ruleY = baseline + 34.f, halfLength = 150.f;
  for (unsigned y = unsigned(ruleY) - 3; y <= unsigned(ruleY) + 3; y++) {
    const float across = std::exp(-std::pow((float(y) - ruleY) / 1.1f, 2.f));
    for (unsigned x = 0; x < canvas.width; x++) {
      const float along = 1.f - smoothstep(0.3f, 1.f, std::fabs(float(x) + 0.5f - SIZE / 2.f) / halfLength);
      canvas.add(x, y, hex(0x8FD8FF) * (0.8f * across * along));
    }
  }
  return true;
}

bool makeCredits(Canvas& canvas, Lettering& lettering) {
  FT_Face bold = lettering.open(FONT_BOLD);
  FT_Face regular = lettering.open(FONT_REGULAR);
  if (!bold || !regular)
    return false;
  nightBackground(canvas, hex(0x04040C), hex(0x100A22));

  struct Line {
    const char* text;
    FT_Face face;
    float em;
    float baseline;
    RGB top, bottom;
  };
  const RGB white = hex(0xFFFFFF), pale = hex(0xC4CCF2), soft = hex(0xDADAE8);
  const Line lines[] = {
      {"brindel", bold, 76.f, 162.f, white, hex(0xB9E6FF)},
      {"a Tovel production", regular, 26.f, 208.f, pale, pale},
      {"code: the Tovel developers", regular, 23.f, 290.f, soft, soft},
      {"music: made with tools/make_music", regular, 23.f, 328.f, soft, soft},
      {"thanks for watching", bold, 28.f, 414.f, hex(0xFFC477), hex(0xFF8F5A)},
  };

  // The title and the farewell glow; the small lines stand plain.
  for (const Line& line : lines) {
    Mask ink(canvas.width, canvas.height);
    if (!Lettering::draw(ink, line.face, line.text, line.em, SIZE / 2.f, line.baseline))
      return false;
    const float top = line.baseline - 0.76f * line.em;
    if (line.face == bold)
      paintLettering(canvas, ink, hex(0x6A2CE0) * 0.9f, 18.f, line.bottom * 0.5f, 4.f, line.top,
                     line.bottom, top, line.baseline);
    else
      paintLettering(canvas, ink, RGB{}, 1.f, RGB{}, 1.f, line.top, line.bottom, top, line.baseline);
  }
  return true;
}

// Sums of sines, read through a cyclic palette: the field wraps around
// the palette more than once, so every hue appears in several places.
void makePlasma(Canvas& canvas) {
  const std::vector<Stop> palette = {
      {0.00f, hex(0x1B0B52)}, {0.18f, hex(0x6E1FA8)}, {0.36f, hex(0xF0428A)},
      {0.52f, hex(0xFFB04A)}, {0.68f, hex(0x44D6C0)}, {0.84f, hex(0x1F5AD0)},
      {1.00f, hex(0x1B0B52)},
  };
  for (unsigned y = 0; y < canvas.height; y++) {
    const float v = (float(y) + 0.5f) / float(canvas.height);
    for (unsigned x = 0; x < canvas.width; x++) {
      const float u = (float(x) + 0.5f) / float(canvas.width) * (1.f / SQUEEZE);
      const float cx = u - 0.9f, cy = v - 0.55f;
      float f = std::sin(7.f * u + 0.7f);
      f += std::sin(6.f * v - 1.3f);
      f += std::sin(5.f * (u + v) + 2.f);
      f += std::sin(13.f * std::sqrt(cx * cx + cy * cy) + 0.5f);
      float t = f * 0.3f + 0.5f;
      t -= std::floor(t);
      canvas.set(x, y, ramp(palette, t));
    }
  }
}

// Two sets of concentric rings combined by their signs (a pixel is light
// where exactly one set is light), and a third set shading the light
// fields. Every pixel averages 4 × 4 samples, so the edges are smooth
// while the fields stay flat.
void makeRings(Canvas& canvas) {
  struct Centre {
    float x, y;
  };
  // In screen units: height 1, width 4/3.
  const Centre first{0.48f, 0.42f}, second{0.86f, 0.60f}, third{0.66f, 1.25f};
  const float wavesPerUnit = 11.f;
  const RGB dark = hex(0x0A0620), light = hex(0xFFF1C9), warm = hex(0xFF9A4A);
  const unsigned samples = 4;
  for (unsigned y = 0; y < canvas.height; y++) {
    for (unsigned x = 0; x < canvas.width; x++) {
      float lit = 0.f, warmth = 0.f;
      for (unsigned j = 0; j < samples; j++)
        for (unsigned i = 0; i < samples; i++) {
          const float sy = (float(y) + (float(j) + 0.5f) / samples) / float(canvas.height);
          const float sx = (float(x) + (float(i) + 0.5f) / samples) / float(canvas.height) / SQUEEZE;
          auto wave = [&](const Centre& c) {
            return std::cos(2.f * PI * wavesPerUnit * std::hypot(sx - c.x, sy - c.y));
          };
          if ((wave(first) > 0.f) != (wave(second) > 0.f)) {
            lit += 1.f;
            if (wave(third) > 0.f)
              warmth += 1.f;
          }
        }
      const float n = float(samples * samples);
      canvas.set(x, y, dark * (1.f - lit / n) + light * ((lit - warmth) / n) + warm * (warmth / n));
    }
  }
}

// Deep blue through magenta to orange along the diagonal, with soft
// bands. The colour depends on x + y alone, so each row is the one above
// shifted by a pixel: deflate finds it again.
void makeGradient(Canvas& canvas) {
  const std::vector<Stop> stops = {
      {0.00f, hex(0x07103F)}, {0.30f, hex(0x2A1878)}, {0.55f, hex(0x9A1F86)},
      {0.78f, hex(0xF2533F)}, {1.00f, hex(0xFFC15E)},
  };
  const float span = float(canvas.width + canvas.height - 2);
  for (unsigned y = 0; y < canvas.height; y++)
    for (unsigned x = 0; x < canvas.width; x++) {
      const float t = float(x + y) / span;
      const float band = 0.5f - 0.5f * std::cos(2.f * PI * 7.f * t);
      canvas.set(x, y, ramp(stops, t) * (1.f - 0.12f * band * band));
    }
}

// A neon floor grid running to the horizon, with the sky transparent.
// The sky's colour channels are the glow premultiplied by its alpha (so
// black where alpha is 0): the image looks right blended with
// premultiplied alpha over a clear colour, and drawn opaque it shows the
// glow over a black sky.
void makeGrid(Canvas& canvas) {
  const float horizon = 196.f;  // row of the horizon, from the top
  const float cameraHeight = 1.f, focal = 256.f, spacing = 0.2f;
  const float lineHalfWidth = 0.9f;  // pixels, across the line
  const RGB hazeColor = hex(0xFF4FB0), floorFar = hex(0x3A0C4A), floorNear = hex(0x07020F);
  const RGB lineNear = hex(0xFF3FD0), lineFar = hex(0xFF9BD8);

  Mask lines(canvas.width, canvas.height);
  for (unsigned y = 0; y < canvas.height; y++) {
    const float d = float(y) + 0.5f - horizon;  // pixels below the horizon
    if (d <= 0.f)
      continue;
    for (unsigned x = 0; x < canvas.width; x++) {
      const float screenX = (float(x) + 0.5f - SIZE / 2.f) / SQUEEZE;
      // Lines across the floor (constant depth) and along it (constant
      // x), each with its distance in pixels from the gradient of the
      // grid coordinate; where lines crowd closer than a few pixels they
      // fade rather than alias.
      const float across = cameraHeight * focal / (d * spacing);
      const float acrossGradient = cameraHeight * focal / (d * d * spacing);
      const float along = screenX * cameraHeight / (d * spacing);
      const float alongGradient = std::hypot(cameraHeight / (d * spacing * SQUEEZE),
                                             screenX * cameraHeight / (d * d * spacing));
      auto coverage = [&](float value, float gradient) {
        const float distance = std::fabs(value - std::round(value)) / gradient;
        const float fade = smoothstep(1.5f, 6.f, 1.f / gradient);
        return clamp01(lineHalfWidth + 0.5f - distance) * fade;
      };
      lines.at(x, y) = std::max(coverage(across, acrossGradient), coverage(along, alongGradient));
    }
  }
  const Mask glow = blur(lines, 2.5f);

  for (unsigned y = 0; y < canvas.height; y++) {
    const float d = float(y) + 0.5f - horizon;
    if (d <= 0.f) {
      // Sky: a haze over the horizon, straight alpha with its colour
      // premultiplied.
      const float haze = 0.85f * std::exp(d / 14.f);
      for (unsigned x = 0; x < canvas.width; x++)
        canvas.set(x, y, hazeColor * haze, haze);
      continue;
    }
    const float distance = clamp01(d / (SIZE - horizon));  // 0 at the horizon, 1 at the bottom
    const float haze = std::exp(-d / 10.f);
    const RGB floor = mix(floorFar, floorNear, std::sqrt(distance)) + hazeColor * (0.6f * haze);
    const RGB line = mix(lineFar, lineNear, std::sqrt(distance));
    for (unsigned x = 0; x < canvas.width; x++) {
      canvas.set(x, y, floor);
      canvas.add(x, y, line * (0.55f * glow.at(x, y)));
      canvas.blend(x, y, line, lines.at(x, y));
    }
  }
}

bool write(const Canvas& canvas, bool withAlpha, const kesh::Path& path) {
  kesh::ImageCodecPNG codec;
  const kesh::Image image = canvas.toImage(withAlpha);
  if (!codec.write(path, image)) {
    std::fprintf(stderr, "Cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("wrote %s (%u x %u %s)\n", path.c_str(), image.getWidth(), image.getHeight(),
              withAlpha ? "RGBA" : "RGB");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const kesh::Path folder(argc > 1 ? argv[1] : "data");
  Lettering lettering;

  Canvas title(SIZE, SIZE);
  if (!makeTitle(title, lettering) || !write(title, false, folder + "title.png"))
    return 1;
  Canvas plasma(SIZE, SIZE);
  makePlasma(plasma);
  if (!write(plasma, false, folder + "plasma.png"))
    return 1;
  Canvas rings(SIZE, SIZE);
  makeRings(rings);
  if (!write(rings, false, folder + "rings.png"))
    return 1;
  Canvas gradient(SIZE, SIZE);
  makeGradient(gradient);
  if (!write(gradient, false, folder + "gradient.png"))
    return 1;
  Canvas grid(SIZE, SIZE);
  makeGrid(grid);
  if (!write(grid, true, folder + "grid.png"))
    return 1;
  Canvas credits(SIZE, SIZE);
  if (!makeCredits(credits, lettering) || !write(credits, false, folder + "credits.png"))
    return 1;
  return 0;
}
