#pragma once

#include <tovel/GL/ShaderProgram.h>
#include <tovel/render/LightSet.h>

#include <map>
#include <string>

namespace tovel::render {

// The lights of one GL context: the current light set that GLSL programs
// are built for, the lighting code generated for each signature met, and
// how many GL lights the last LightSet::apply() left enabled.
//
// Owned by the context as its lighting source: made and installed by the
// first get() in a context, deleted by the context as it goes (after its
// destroy signal, before its state cache). A new context starts with no
// current lights and no code.
class Lighting final : public GL::LightingSource {
public:
  Lighting() = default;
  Lighting(const Lighting&) = delete;
  Lighting& operator=(const Lighting&) = delete;

  // The current context's, installed in it on first use (replacing any
  // other lighting source). Throws Exception "Cannot use lights without
  // OpenGL context" when there is no context.
  static Lighting& get();

  LightSet& getCurrentSet() { return current; }
  // The generated code for a signature, made once per signature in this
  // context; the reference stays valid while the context lives.
  const std::string& getCode(const std::string& signature);

  std::string getLightingSignature() override;
  std::string getLightingCode(const std::string& signature) override;

private:
  friend class LightSet;

  LightSet current;
  std::map<std::string, std::string> codes;
  unsigned enabledLights = 0;
};

}  // namespace tovel::render
