#pragma once

#include <kesh/Log.h>
#include <kesh/Managed.h>
#include <kesh/Ptr.h>
#include <tovel/show/Effect.h>

#include <string>

namespace tovel::show {

// A named factory of effects. Types register by construction and live for
// the whole run; they enumerate in byte order of their names.
class EffectType : public kesh::Managed<EffectType> {
public:
  explicit EffectType(const std::string& name) : kesh::Managed<EffectType>(name) {}

  // A new effect, or null when it refused to initialise. Throws
  // "Duplicate name for managed object" when the name is taken.
  [[nodiscard]] virtual kesh::Ptr<Effect> createEffect(const std::string& name) = 0;
};

// Creates effects of class T. A T with its own `bool init()` is initialised
// after construction and dropped with a warning when that fails.
template <typename T>
class EffectTemplate : public EffectType {
public:
  using EffectType::EffectType;

  [[nodiscard]] kesh::Ptr<Effect> createEffect(const std::string& name) override {
    kesh::Ptr<T> effect(new T(*this, name));
    if constexpr (requires(T& t) { t.init(); }) {
      if (!effect->init()) {
        kesh::Log::warning("Demo effect %s of type %s failed to initialize", effect->getName().c_str(),
                           getName().c_str());
        return nullptr;
      }
    }
    return effect;
  }
};

}  // namespace tovel::show
