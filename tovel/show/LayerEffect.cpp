/*
 * Draws the child effects into a texture of the layer's own and lays that over the current canvas.
 * In each frame prepare() must come first: it carries out a pending clear, tells the targets the
 * time and marks the layer as not yet drawn. render() then sizes the textures, draws the children
 * and composites the result. getOutput() picks the texture to hand out by the drawn flag that the
 * two keep.
 */
#include <tovel/show/LayerEffect.h>

#include <tovel/GL/Canvas.h>
#include <tovel/GL/FramebufferCanvas.h>
#include <tovel/GL/Renderer.h>
#include <tovel/show/Blend.h>

#include <kesh/Log.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>
#include <vector>

namespace tovel::show {

LayerEffect::LayerEffect(EffectType& type, const std::string& name) : Effect(type, name) {}

LayerEffect::~LayerEffect() = default;

bool LayerEffect::parseSize(const std::string& text, float& scale, unsigned& fixedWidth, unsigned& fixedHeight) {
  scale = 0.f;
  fixedWidth = fixedHeight = 0;
  if (text.empty())
    return true;
  unsigned w = 0, h = 0;
  char x = 0, extra = 0;
  // Exactly 3 means that nothing follows the height: "640x360" gives 3, "640x360p" gives 4. "0.5"
  // gives 3 as well, but with '.' in place of the x, and goes on to be read as a scale.
  if (std::sscanf(text.c_str(), "%u%c%u%c", &w, &x, &h, &extra) == 3 && (x == 'x' || x == 'X') && w > 0 &&
      h > 0) {
    fixedWidth = w;
    fixedHeight = h;
    return true;
  }
  std::istringstream stream(text);
  stream.imbue(std::locale::classic());
  float value = 0.f;
  // eof() asks that the number ends the text, so "0.5 " with a trailing blank is refused.
  if (stream >> value && stream.eof() && std::isfinite(value) && value > 0.f && value <= 16.f) {
    scale = value;
    return true;
  }
  return false;
}

bool LayerEffect::findSize(double time, unsigned width, unsigned height, unsigned& outWidth,
                           unsigned& outHeight) const {
  outWidth = width;
  outHeight = height;
  float scale = 0.f;
  unsigned fixedWidth = 0, fixedHeight = 0;
  if (!parseSize(size.getText(time), scale, fixedWidth, fixedHeight))
    return false;
  if (fixedWidth) {
    outWidth = fixedWidth;
    outHeight = fixedHeight;
  } else if (scale > 0.f) {
    // Half of 1281 rounds to 641; a side that would round to 0 becomes 1.
    outWidth = std::max(1u, unsigned(std::lround(float(width) * scale)));
    outHeight = std::max(1u, unsigned(std::lround(float(height) * scale)));
  }
  return true;
}

void LayerEffect::restart() {
  clearPending = true;
}

void LayerEffect::prepare() {
  if (clearPending) {
    // This comes before advance(): cleared after it, the targets would forget the new time and the
    // next frame would not swap.
    targets.clear();
    clearPending = false;
  }
  targets.advance(getElapsed());
  drawn = false;
  Effect::prepare();
}

GL::Texture* LayerEffect::getOutput() const {
  if (!isActive() || !targets.exists())
    return nullptr;
  return drawn ? targets.getCurrent() : targets.getPrevious();
}

void LayerEffect::render() {
  GL::Canvas* parent = GL::Canvas::getCurrent();
  GL::Renderer* renderer = GL::Renderer::get();
  if (!parent || !renderer) {
    kesh::Log::error("Cannot render layer %s without a canvas and a renderer", getName().c_str());
    return;
  }
  const double time = getElapsed();
  const kesh::Rectangle& area = parent->getViewportArea();
  // The viewport area is a share of the canvas: a width of 0.5 on 1920 pixels gives 960.
  const unsigned canvasWidth = unsigned(area.size.x * float(parent->getPhysicalWidth()));
  const unsigned canvasHeight = unsigned(area.size.y * float(parent->getPhysicalHeight()));
  if (canvasWidth == 0 || canvasHeight == 0)
    return;
  unsigned width = 0, height = 0;
  const bool sized = findSize(time, canvasWidth, canvasHeight, width, height);
  const std::string& formatText = format.getText(time);
  const bool half = formatText == "rgba16f";
  bool known = true;
  const std::string& blendText = blend.getText(time);
  // "none" is caught before parseBlendMode(), so it is no problem to log: the layer still draws
  // its texture for getOutput() and only skips the compositing.
  const bool hidden = blendText == "none";
  const BlendMode mode = hidden || blendText.empty() ? BlendMode::NORMAL : parseBlendMode(blendText, known);
  // Bad texts are logged once, when they first come.
  std::vector<std::string> problems;
  if (!sized)
    problems.push_back("Size " + size.getText(time));
  if (!formatText.empty() && !half && formatText != "rgba8")
    problems.push_back("Format " + formatText);
  if (!known)
    problems.push_back("Blend " + blendText);
  std::string all;
  for (const std::string& problem : problems)
    all += problem + "\n";
  // The whole set of problems is compared, so a lasting one is not logged every frame, while a
  // change in any of them logs all again.
  if (all != warned)
    for (const std::string& problem : problems)
      kesh::Log::warning("Layer %s: %s is not understood; the default is used", getName().c_str(),
                         problem.c_str());
  warned = all;

  if (!targets.ensure(width, height, half ? GL::Texture::TargetFormat::RGBA16F : GL::Texture::TargetFormat::RGBA8))
    return;
  {
    TargetScope scope(targets.getCurrentCanvas());
    targets.getCurrentCanvas().clearBuffers(kesh::ColorRGBA(0.f, 0.f, 0.f, 0.f));
    Effect::render();
  }
  // Set only after the children are done: one that asks for getOutput() while drawing for the
  // first time in a frame gets the previous texture, not the one being drawn into.
  drawn = true;

  if (hidden)
    return;
  compositor.draw(*targets.getCurrent(), mode, opacity.getValue(time),
                  width == canvasWidth && height == canvasHeight);
}

}  // namespace tovel::show
