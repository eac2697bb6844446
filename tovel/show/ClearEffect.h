#pragma once

#include <tovel/show/ColorPropertyRGB.h>
#include <tovel/show/Effect.h>

namespace tovel::show {

// Clears the current canvas to its "Color" (depth to 1), then renders its
// children over it.
class ClearEffect : public Effect {
public:
  ClearEffect(EffectType& type, const std::string& name) : Effect(type, name) {}

  void render() override;
  bool coversCanvas() const override { return true; }

private:
  ColorPropertyRGB color{"Color", *this};
};

}  // namespace tovel::show
