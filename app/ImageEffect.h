#pragma once

#include <tovel/GL/RenderPass.h>
#include <tovel/demo/Effect.h>
#include <tovel/demo/FloatProperty.h>
#include <tovel/demo/TextureProperty.h>

#include <string>

// The production's effect "Image": fills the current canvas with the
// texture its "Image" keys choose, darkened towards black by its "Alpha"
// keys (1 shows the texture unchanged, 0 is black; no keys is 0). Where no
// texture is chosen the canvas is filled with the grey (a, a, a). Its
// children take part in time but are never drawn.
class ImageEffect : public tovel::demo::Effect {
public:
  ImageEffect(tovel::demo::EffectType& type, const std::string& name);

  // False when an "Image" key holds no texture; a new effect has no keys,
  // so creating one always succeeds.
  [[nodiscard]] bool init();
  // The values depend only on the effect's local time, not on the step.
  void update(double deltaTime) override;
  void render() override;

  tovel::GL::RenderPass& getPass() { return pass; }

private:
  tovel::demo::TextureProperty image{"Image", *this};
  tovel::demo::FloatProperty alpha{"Alpha", *this, 0.f, 1.f};
  tovel::GL::RenderPass pass;
};
