#pragma once

#include <tovel/demo/ColorPropertyRGB.h>
#include <tovel/demo/Effect.h>

namespace tovel::demo {

// Clears the current canvas to its "Color" (depth to 1), then renders its
// children over it.
class ClearEffect : public Effect {
public:
  ClearEffect(EffectType& type, const std::string& name) : Effect(type, name) {}

  void render() override;

private:
  ColorPropertyRGB color{"Color", *this};
};

}  // namespace tovel::demo
