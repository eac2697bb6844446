/*
 * Registers the built-in effect types and takes them down again when their owner goes.
 */
#include <tovel/show/EffectTypes.h>

#include <tovel/show/ClearEffect.h>
#include <tovel/show/ImageEffect.h>
#include <tovel/show/LayerEffect.h>
#include <tovel/show/NullEffect.h>
#include <tovel/show/RemoteEffect.h>
#include <tovel/show/SceneEffect.h>
#include <tovel/show/ShaderEffect.h>
#include <tovel/show/TextEffect.h>

namespace tovel::show {

EffectTypes::~EffectTypes() {
  // A vector's own destructor promises no order for its elements, so they are popped one by one to
  // delete the newest first.
  while (!types.empty())
    types.pop_back();
}

void EffectTypes::addBuiltIn() {
  add<NullEffect>("Null effect");
  add<ClearEffect>("Clear screen");
  add<ImageEffect>("Image");
  add<ShaderEffect>("Shader");
  add<SceneEffect>("Scene");
  add<TextEffect>("Text");
  add<LayerEffect>("Layer");
  add<RemoteEffect>(RemoteEffect::TYPE_NAME);
}

}  // namespace tovel::show
