/*
 * Decides whether an effect blends at a given time, and readies the target it then draws into.
 * render() in the header asks getMode() first and goes on to beginTarget() only when there is a
 * blend to show.
 */
#include <tovel/show/Blending.h>

#include <tovel/GL/Canvas.h>
#include <tovel/GL/FramebufferCanvas.h>
#include <tovel/show/Effect.h>

#include <kesh/Log.h>

namespace tovel::show {

Blending::Blending(Effect& effect)
    : effect(effect), blend("Blend", effect), opacity("Opacity", effect, 0.f, 1.f, 1.f) {}

Blending::~Blending() = default;

bool Blending::isListed(const Property& property) const {
  return !owns(property) || property.getKeyCount() > 0;
}

BlendMode Blending::getMode(double time) {
  if (blend.getKeyCount() == 0)
    return BlendMode::NONE;
  const std::string& text = blend.getText(time);
  bool known = true;
  const BlendMode mode = parseBlendMode(text, known);
  // The last unknown text is remembered, so a bad key does not warn again at each frame; a known
  // text clears it, and the same bad text met after that warns anew.
  if (!known && text != warned)
    kesh::Log::warning("Effect %s: Blend %s is not understood; none is used", effect.getName().c_str(),
                       text.c_str());
  warned = known ? std::string() : text;
  return mode;
}

bool Blending::beginTarget() {
  GL::Canvas* canvas = GL::Canvas::getCurrent();
  if (!canvas)
    return false;
  const kesh::Rectangle& area = canvas->getViewportArea();
  const unsigned width = unsigned(area.size.x * float(canvas->getPhysicalWidth()));
  const unsigned height = unsigned(area.size.y * float(canvas->getPhysicalHeight()));
  // A viewport of less than one pixel truncates to 0, as 0.001 of 800 does, and gets no target.
  return width > 0 && height > 0 && target.ensure(width, height, GL::Texture::TargetFormat::RGBA8);
}

}  // namespace tovel::show
