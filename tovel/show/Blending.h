#pragma once

#include <tovel/GL/FramebufferCanvas.h>
#include <tovel/show/Blend.h>
#include <tovel/show/Compositor.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/FrameTargets.h>
#include <tovel/show/StringProperty.h>

#include <string>

namespace tovel::show {

class Effect;
class Property;

// The optional "Blend" and "Opacity" keys of an effect that draws straight
// into the canvas, and their drawing. Without a "Blend" key (or with an
// empty one) the effect draws into the canvas exactly as it would without
// them. With one, it draws into a target of its own, the size of the
// canvas's viewport and cleared to transparent black (colour and depth),
// which is then composited over the canvas with that blend and the
// opacity (Blend.h). What the effect draws there must be premultiplied by
// its alpha. The target is made at the first blended frame and again only
// when the viewport's size changes.
//
// The two properties are the effect's last ones (declare this member after
// the effect's own properties) and are listed only while they hold keys,
// so a show that keys neither saves as it did before they existed. A
// "Blend" text of no mode is logged once, as a warning, and drawn as none.
class Blending {
public:
  explicit Blending(Effect& effect);
  ~Blending();
  Blending(const Blending&) = delete;
  Blending& operator=(const Blending&) = delete;

  // Whether the property is one of these two.
  bool owns(const Property& property) const { return &property == &blend || &property == &opacity; }
  // For Effect::isPropertyListed: these two while they hold keys.
  bool isListed(const Property& property) const;

  // The mode at the effect's local `time`.
  BlendMode getMode(double time);

  // Calls draw(premultiplied): straight into the canvas with false when no
  // blend is keyed at `time`; else with true into the target, which is
  // then composited. Nothing is drawn at an opacity of 0, outside a
  // canvas, or when the target cannot be made (logged by the GL layer).
  template <typename Draw>
  void render(double time, Draw&& draw) {
    const BlendMode mode = getMode(time);
    if (mode == BlendMode::NONE) {
      draw(false);
      return;
    }
    const float shown = opacity.getValue(time);
    if (shown <= 0.f || !beginTarget())
      return;
    {
      TargetScope scope(target.getCurrentCanvas());
      target.getCurrentCanvas().clearBuffers(kesh::ColorRGBA(0.f, 0.f, 0.f, 0.f));
      draw(true);
    }
    compositor.draw(*target.getCurrent(), mode, shown, true);
  }

private:
  // Makes the target the current canvas viewport's size; false without a
  // canvas or a target.
  bool beginTarget();

  Effect& effect;
  StringProperty blend;
  FloatProperty opacity;
  FrameTargets target{1};
  Compositor compositor;
  std::string warned;
};

}  // namespace tovel::show
