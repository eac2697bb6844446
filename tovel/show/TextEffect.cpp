#include <tovel/show/TextEffect.h>

#include <tovel/GL/Canvas.h>
#include <tovel/GL/Renderer.h>
#include <tovel/GL/ShaderProgram.h>
#include <tovel/show/PassThroughProgram.h>

#include <kesh/Log.h>

#include <cmath>

namespace tovel::show {

namespace {

// The glyphs' coverage (the alpha of the font's texture) times the
// colour's alpha, with the colour premultiplied by it: blended with ONE,
// ONE_MINUS_SRC_ALPHA into a clear target, the alpha channel holds the
// coverage itself rather than its square.
const char* const kPremultipliedFragmentText =
    "uniform sampler2D glyphs;\n"
    "void main() {\n"
    "  float a = gl_Color.a * texture2D(glyphs, gl_TexCoord[0].xy).a;\n"
    "  gl_FragColor = vec4(gl_Color.rgb * a, a);\n"
    "}\n";
const char* const kPremultipliedProgramName = "Text effect premultiplied";

}  // namespace

TextEffect::TextEffect(EffectType& type, const std::string& name) : Effect(type, name) {}

TextEffect::~TextEffect() = default;

render::Font* TextEffect::findFont(const std::string& fontName) {
  auto found = fonts.find(fontName);
  if (found == fonts.end()) {
    kesh::Ref<render::Font> read(render::Font::readInstance(fontName));
    if (!read)
      kesh::Log::error("Cannot find font %s for effect %s", fontName.c_str(), getName().c_str());
    // A failed read is stored too, as a null reference, so later frames find the entry and neither
    // read nor log again.
    found = fonts.emplace(fontName, read).first;
  }
  return found->second.get();
}

bool TextEffect::isPropertyListed(const Property& property) const {
  return blending.isListed(property);
}

void TextEffect::render() {
  const double t = getElapsed();
  if (text.getText(t).empty())
    return;
  blending.render(t, [&](bool premultiplied) { drawLines(t, premultiplied); });
}

void TextEffect::drawLines(double t, bool premultiplied) {
  const std::string& words = text.getText(t);
  GL::Canvas* canvas = GL::Canvas::getCurrent();
  GL::Renderer* renderer = GL::Renderer::get();
  if (words.empty() || !canvas || !renderer)
    return;
  render::Font* glyphs = findFont(font.getText(t));
  const float height = size.getValue(t);
  const float a = alpha.getValue(t);
  if (!glyphs || glyphs->getHeight() <= 0.f || height <= 0.f || a <= 0.f)
    return;

  const std::string& align = alignment.getText(t);
  float shift = 0.f;  // of the line's width
  if (align == "center") {
    shift = 0.5f;
  } else if (align == "right") {
    shift = 1.f;
  } else if (align != "left" && align != warnedAlignment) {
    warnedAlignment = align;
    kesh::Log::warning("Effect %s: unknown alignment \"%s\"; drawn as left", getName().c_str(), align.c_str());
  }

  // Font pixels scaled so that the font's height is the asked share of
  // the canvas. The frame spans the viewport in its own pixels, and the
  // pen is placed there: a scaled layout is rounded to target pixels, not
  // to font pixels that may be many of them wide.
  const kesh::Rectangle& area = canvas->getViewportArea();
  const float pixelsWide = area.size.x * float(canvas->getPhysicalWidth());
  const float pixelsHigh = area.size.y * float(canvas->getPhysicalHeight());
  if (pixelsWide <= 0.f || pixelsHigh <= 0.f)
    return;
  const float scale = height * pixelsHigh / glyphs->getHeight();
  const kesh::Vector2 at = position.getValue(t);
  const float step = lineSpacing.getValue(t) * glyphs->getHeight() * scale;
  // The pen's line lies half the font's height above the glyph images'
  // bottom; the baseline lies getBaseline() above that bottom.
  const float penAboveBaseline = (0.5f * glyphs->getHeight() - glyphs->getBaseline()) * scale;

  const kesh::ColorRGB c = color.getValue(t);
  // The font's pass is shared by every effect that names the font: what
  // is changed here is put back before returning.
  GL::RenderPass& fontPass = glyphs->getPass();
  kesh::Ref<GL::ShaderProgram> programBefore(fontPass.getProgram());
  const GL::BlendFactor factorBefore = fontPass.getSrcFactor();
  if (premultiplied) {
    // Kept by the effect: the font's pass lets it go after each frame.
    if (!premultiplyingProgram)
      premultiplyingProgram = findPassThroughProgram(kPremultipliedProgramName, kPremultipliedFragmentText);
    if (!premultiplyingProgram)
      return;
    fontPass.setProgram(premultiplyingProgram.get());
    fontPass.setSrcFactor(GL::BlendFactor::ONE);
  }
  fontPass.setDefaultColor(kesh::ColorRGBA(c, a));
  renderer->begin(kesh::Vector2(pixelsWide, pixelsHigh));
  std::size_t begin = 0;
  for (unsigned line = 0; begin <= words.size(); line++) {
    std::size_t end = words.find('\n', begin);
    if (end == std::string::npos)
      end = words.size();
    const std::string piece = words.substr(begin, end - begin);
    if (!piece.empty()) {
      const float width = glyphs->getTextMetrics(piece).size.x * scale;
      glyphs->setPenPosition(kesh::Vector2(at.x * pixelsWide - shift * width,
                                           at.y * pixelsHigh + penAboveBaseline - float(line) * step));
      glyphs->drawText(piece, scale);
    }
    begin = end + 1;
  }
  renderer->end();
  if (premultiplied) {
    fontPass.setProgram(programBefore.get());
    fontPass.setSrcFactor(factorBefore);
  }
}

}  // namespace tovel::show
