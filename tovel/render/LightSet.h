#pragma once

#include <tovel/render/Light.h>

#include <kesh/Ref.h>

#include <string>
#include <vector>

namespace tovel::render {

// An ordered set of lights; a light's position in it is its slot, the
// index i of gl_LightSource[i] that the generated lighting code reads.
//
// GLSL programs are built for the lights of the current set (getCurrent):
// a shader whose text holds "tovelLighting" gets, in front of its own
// text, GLSL defining
//   vec3 ambient(in vec3 P)
//   vec3 diffuse(in vec3 P, in vec3 N)
//   vec3 specular(in vec3 P, in vec3 N, float s)
// which sum the contributions of the lights bound, P and N being the eye
// space position and unit normal. Spot lights add diffuse and specular
// light inside their cone only; their ambient colour reaches everywhere,
// as a point light's does.
class LightSet {
public:
  LightSet() = default;
  LightSet(const LightSet&) = default;
  LightSet& operator=(const LightSet&) = default;

  // Appends to the next slot; false when the light is already in the set.
  bool addLight(Light& light);
  // Later lights move down one slot; false when the light is not in it.
  bool removeLight(Light& light);
  void removeLights();
  unsigned getLightCount() const { return unsigned(lights.size()); }
  Light& getLight(unsigned slot) const { return *lights[slot]; }

  // One letter per light in slot order: "D" directional, "P" attenuated
  // point, "p" point without attenuation, "S" attenuated spot, "s" spot
  // without attenuation; "" for no lights. The letters fix the generated
  // code completely, so programs keep one variant per signature. Throws
  // Exception "Invalid light type" for a light of no known type.
  std::string getSignature() const;
  // The generated GLSL for this set's signature. Equal signatures give
  // equal text; the context's Lighting keeps the text of each signature
  // its programs were built for.
  std::string getLightingCode() const;
  // The same for a signature; characters that name no light are skipped.
  static std::string getLightingCode(const std::string& signature);

  // Sends slot i to GL light i (colours, position or direction under the
  // current model-view matrix, attenuation, spot cone) and enables it,
  // and disables the lights a previous apply() enabled beyond this set.
  // Slots past the context's light count are not sent: an error is logged
  // and programs cannot be built for such a set anyway. Logs "Cannot
  // apply lights without OpenGL context" and does nothing without one.
  void apply() const;

  // The current context's set (Lighting::get): the one GLSL programs are
  // built for. Each context starts with an empty one. Throws Exception
  // "Cannot use lights without OpenGL context" without a context.
  static LightSet& getCurrent();

private:
  std::vector<kesh::Ref<Light>> lights;
};

}  // namespace tovel::render
