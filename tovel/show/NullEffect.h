#pragma once

#include <tovel/show/Effect.h>

namespace tovel::show {

// Draws nothing of its own; groups its children. The show's root is one.
class NullEffect : public Effect {
public:
  NullEffect(EffectType& type, const std::string& name) : Effect(type, name) {}
};

}  // namespace tovel::show
