#pragma once

#include <tovel/GL/RenderPass.h>
#include <tovel/show/Effect.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/StringProperty.h>
#include <tovel/show/TextureProperty.h>

#include <string>

namespace tovel::show {

// The effect "Image": fills the current canvas with the
// texture its "Image" keys choose, darkened towards black by its "Alpha"
// keys (1 shows the texture unchanged, 0 is black; no keys is 0). Where no
// texture is chosen the canvas is filled with the grey (a, a, a). Its
// children take part in time but are never drawn.
//
// With a "Blend" key (Blend.h) the image is drawn over what lies beneath
// instead: its alpha channel and its "Opacity" (0 to 1, default 1) are
// real transparency, and "Alpha" is not used; where no texture is chosen
// nothing is drawn (an image one pixel high is drawn as without a blend).
// "Blend" and "Opacity" are listed while they hold
// keys, so a show without them reads and writes as before.
class ImageEffect : public Effect {
public:
  ImageEffect(EffectType& type, const std::string& name);

  // False when an "Image" key holds no texture; a new effect has no keys,
  // so creating one always succeeds.
  [[nodiscard]] bool init();
  // The values depend only on the effect's local time, not on the step.
  void update(double deltaTime) override;
  void render() override;
  bool isPropertyListed(const Property& property) const override;

  GL::RenderPass& getPass() { return pass; }

private:
  // First, so that the image and its Alpha keep their places at the end
  // of the list.
  StringProperty blend{"Blend", *this};
  FloatProperty opacity{"Opacity", *this, 0.f, 1.f, 1.f};
  TextureProperty image{"Image", *this};
  FloatProperty alpha{"Alpha", *this, 0.f, 1.f};
  GL::RenderPass pass;
  GL::RenderPass blendPass;
  std::string blendWarned;
};

}  // namespace tovel::show
