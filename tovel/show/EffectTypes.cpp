/*
 * Ties each type name to the effect class its factory creates, through one shared template.
 */
#include <tovel/show/EffectTypes.h>

#include <tovel/show/ClearEffect.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/ImageEffect.h>
#include <tovel/show/NullEffect.h>
#include <tovel/show/SceneEffect.h>
#include <tovel/show/ShaderEffect.h>
#include <tovel/show/TextEffect.h>

namespace tovel::show {

namespace {

template <typename T>
void add(const char* name) {
  // Construction itself registers the type, so the pointer is dropped; looking first keeps a name
  // from registering twice.
  if (!EffectType::find(name))
    new EffectTemplate<T>(name);
}

}  // namespace

void registerEffectTypes() {
  add<NullEffect>("Null effect");
  add<ClearEffect>("Clear screen");
  add<ImageEffect>("Image");
  add<ShaderEffect>("Shader");
  add<SceneEffect>("Scene");
  add<TextEffect>("Text");
}

}  // namespace tovel::show
