#pragma once

#include <tovel/demo/Effect.h>

namespace tovel::demo {

// Draws nothing of its own; groups its children. The show's root is one.
class NullEffect : public Effect {
public:
  NullEffect(EffectType& type, const std::string& name) : Effect(type, name) {}
};

}  // namespace tovel::demo
