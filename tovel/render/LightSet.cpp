/*
 * Turns a list of lights into two things that must agree slot by slot: GLSL text that computes
 * their light, and the GL light state which that text reads. The signature links them:
 * getSignature reduces each light to a letter, decode reads it back, and generate works from the
 * decoded slots alone, so colours and positions can change without new code. apply sends the
 * values to GL and uses the enabled count in the context's Lighting to switch off lights left from
 * the previous call.
 */
#include <tovel/render/LightSet.h>

#include <tovel/GL/Context.h>
#include <tovel/render/Lighting.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>

#include <GL/glew.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>

namespace tovel::render {

namespace {

// A signature letter decoded: what the generator needs of one light.
struct SlotKind {
  LightType type;
  bool attenuated;
};

// Indexed by LightType value; the assertion checks the number of names, not their order.
const char* const kTypeNames[] = {"directional", "point", "spot"};
static_assert(std::size(kTypeNames) == std::size_t(LIGHT_TYPE_COUNT));

// The inverse of the letters getSignature writes. An unknown letter returns false and leaves kind
// as it was.
bool decode(char letter, SlotKind& kind) {
  switch (letter) {
    case 'D': kind = {DIRECTIONAL, false}; return true;
    case 'P': kind = {POINT, true}; return true;
    case 'p': kind = {POINT, false}; return true;
    case 'S': kind = {SPOT, true}; return true;
    case 's': kind = {SPOT, false}; return true;
    default: return false;
  }
}

// The three functions for the lights named, in slot order.
std::string generate(const std::vector<SlotKind>& slots) {
  enum Function { AMBIENT, DIFFUSE, SPECULAR, FUNCTION_COUNT };
  static constexpr const char* kHeaders[] = {
      "vec3 ambient(in vec3 P)\n{\n",
      "vec3 diffuse(in vec3 P, in vec3 N)\n{\n",
      "vec3 specular(in vec3 P, in vec3 N, float s)\n{\n",
  };
  static_assert(std::size(kHeaders) == std::size_t(FUNCTION_COUNT));
  // NdotL is left over in the declarations: no block reads it, and the
  // declaration lines stay as every existing variant was built with them.
  static constexpr const char* kDeclarations[] = {
      "  vec3 Cl = vec3(0.0), L;\n",
      "  vec3 Cl = vec3(0.0), L, NdotL;\n",
      "  vec3 Cl = vec3(0.0), L, R, NdotL;\n",
  };
  static_assert(std::size(kDeclarations) == std::size_t(FUNCTION_COUNT));

  std::string code;
  for (int function = AMBIENT; function < FUNCTION_COUNT; ++function) {
    code += kHeaders[function];
    if (slots.empty()) {
      code += "  return vec3(0.0);\n}\n\n";
      continue;
    }
    code += kDeclarations[function];
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
      const SlotKind& kind = slots[slot];
      const std::string light = "gl_LightSource[" + std::to_string(slot) + "]";
      // Divides by the squared distance times the factor apply() derives from the radius. L must
      // be set first, but may point either way, since dot(L, L) ignores its sign.
      const std::string attenuation = " / (dot(L, L) * " + light + ".quadraticAttenuation)";
      code += "  // Slot " + std::to_string(slot) + " is a " + kTypeNames[kind.type] + " light\n";
      const std::string toLight = "  L = " + light + ".position.xyz - P;\n";
      // A spot light lights what lies inside its cone: where the ray from
      // the light makes an angle with the spot direction whose cosine is
      // above the cut-off's (the direction need not be unit length).
      const std::string insideCone = " > " + light + ".spotCosCutoff)\n";
      const std::string spotDirection = "normalize(" + light + ".spotDirection)";

      if (function == AMBIENT) {
        if (kind.attenuated)
          code += toLight + "  Cl += " + light + ".ambient.rgb" + attenuation + ";\n";
        else
          code += "  Cl += " + light + ".ambient.rgb;\n";
      } else if (function == DIFFUSE) {
        const std::string lambert =
            "Cl += " + light + ".diffuse.rgb * max(dot(normalize(L), N), 0.0)" +
            (kind.attenuated ? attenuation : std::string()) + ";\n";
        if (kind.type == DIRECTIONAL) {
          // For a directional light GL's position holds the direction towards the light, so no L
          // is computed. It goes in without normalize() because apply() sends it at unit length.
          code += "  Cl += " + light + ".diffuse.rgb * max(dot(" + light +
                  ".position.xyz, N), 0.0);\n";
        } else if (kind.type == POINT) {
          code += toLight + "  " + lambert;
        } else {
          // L points from the surface to the light while the spot direction points away from the
          // light, so L is negated before the two are compared.
          code += toLight + "  if (dot(normalize(-L), " + spotDirection + ")" + insideCone +
                  "    " + lambert;
        }
      } else {
        const std::string highlight =
            "Cl += " + light + ".specular.rgb * pow(max(dot(-normalize(P), R), 0.0), s)" +
            (kind.attenuated ? attenuation : std::string()) + ";\n";
        // reflect() takes the incoming ray, so here L runs from the light to the surface, opposite
        // to the diffuse code. The eye sits at the origin of eye space, which makes -normalize(P)
        // the direction to the viewer.
        const std::string fromLight = "  L = P - " + light + ".position.xyz;\n";
        if (kind.type == DIRECTIONAL) {
          code += "  R = reflect(-normalize(" + light + ".position.xyz), N);\n  Cl += " + light +
                  ".specular.rgb * pow(max(dot(-normalize(P), R), 0.0), s);\n";
        } else if (kind.type == POINT) {
          code += fromLight + "  R = reflect(normalize(L), N);\n  " + highlight;
        } else {
          code += fromLight + "  if (dot(normalize(L), " + spotDirection + ")" + insideCone +
                  "  {\n    R = reflect(normalize(L), N);\n    " + highlight + "  }\n";
        }
      }
    }
    code += "  return Cl;\n}\n\n";
  }
  return code;
}

}  // namespace

bool LightSet::addLight(Light& light) {
  for (const kesh::Ref<Light>& held : lights)
    if (held.get() == &light)
      return false;
  lights.emplace_back(&light);
  return true;
}

bool LightSet::removeLight(Light& light) {
  for (auto it = lights.begin(); it != lights.end(); ++it) {
    if (it->get() == &light) {
      lights.erase(it);
      return true;
    }
  }
  return false;
}

void LightSet::removeLights() {
  lights.clear();
}

std::string LightSet::getSignature() const {
  std::string signature;
  for (const kesh::Ref<Light>& light : lights) {
    // A directional light, a point light of radius 10 and a spot light of infinite radius give
    // "DPs".
    bool attenuated = light->isAttenuated();
    switch (light->getType()) {
      case DIRECTIONAL: signature += 'D'; break;
      case POINT: signature += attenuated ? 'P' : 'p'; break;
      case SPOT: signature += attenuated ? 'S' : 's'; break;
      default: throw kesh::Exception("Invalid light type");
    }
  }
  return signature;
}

std::string LightSet::getLightingCode() const {
  return getLightingCode(getSignature());
}

std::string LightSet::getLightingCode(const std::string& signature) {
  std::vector<SlotKind> slots;
  for (char letter : signature) {
    SlotKind kind;
    // A skipped letter takes no slot: "DxP" gives the same code as "DP".
    if (decode(letter, kind))
      slots.push_back(kind);
  }
  return generate(slots);
}

void LightSet::apply() const {
  const GL::Context* context = GL::Context::get();
  if (!context) {
    kesh::Log::error("Cannot apply lights without OpenGL context");
    return;
  }
  const unsigned maxLights = context->getLimits().lights;
  unsigned& enabledLights = Lighting::get().enabledLights;
  unsigned sent = std::min(unsigned(lights.size()), maxLights);
  if (sent < lights.size())
    kesh::Log::error("Cannot apply %u lights: the OpenGL context has only %u",
                     unsigned(lights.size()), maxLights);

  for (unsigned slot = 0; slot < sent; ++slot) {
    const Light& light = *lights[slot];
    GLenum id = GL_LIGHT0 + slot;
    const kesh::ColorRGB& c = light.getColor();
    const kesh::ColorRGB& a = light.getAmbientColor();
    const GLfloat color[4] = {c.r, c.g, c.b, 1.f};
    const GLfloat ambient[4] = {a.r, a.g, a.b, 1.f};
    glLightfv(id, GL_AMBIENT, ambient);
    glLightfv(id, GL_DIFFUSE, color);
    glLightfv(id, GL_SPECULAR, color);

    const kesh::Vector3& d = light.getDirection();
    const kesh::Vector3& p = light.getPosition();
    if (light.getType() == DIRECTIONAL) {
      // GL wants the direction towards the light, and the generated code
      // uses it unnormalised: normalise it here.
      float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      // The minus sign turns the direction of travel into the direction towards the light. A zero
      // direction yields a zero vector rather than a division by zero.
      float scale = length > 0.f ? -1.f / length : 0.f;
      const GLfloat position[4] = {d.x * scale, d.y * scale, d.z * scale, 0.f};
      glLightfv(id, GL_POSITION, position);
    } else {
      const GLfloat position[4] = {p.x, p.y, p.z, 1.f};
      glLightfv(id, GL_POSITION, position);
    }
    if (light.getType() == SPOT) {
      const GLfloat direction[3] = {d.x, d.y, d.z};
      glLightfv(id, GL_SPOT_DIRECTION, direction);
      glLightf(id, GL_SPOT_CUTOFF, std::clamp(light.getSpotCutoff(), 0.f, 90.f));
    } else {
      // 180 is GL's value for a light with no cone; setting it also clears a cut-off left by a
      // spot light that held this slot before.
      glLightf(id, GL_SPOT_CUTOFF, 180.f);
    }
    glLightf(id, GL_SPOT_EXPONENT, 0.f);

    if (light.isAttenuated()) {
      // 1 / (q r^2) = 1/256 at the radius.
      float r = std::fabs(light.getRadius());
      // Radius 32 gives q = 256 / 1024 = 0.25: full colour at distance 2, where 0.25 * 4 = 1, and
      // 1/256 at distance 32. The clamp keeps q finite and above zero when r * r underflows or
      // overflows, since the generated code divides by it; a zero radius takes the largest q.
      float q = r > 0.f ? std::clamp(256.f / (r * r), FLT_MIN, FLT_MAX) : FLT_MAX;
      glLightf(id, GL_CONSTANT_ATTENUATION, 0.f);
      glLightf(id, GL_LINEAR_ATTENUATION, 0.f);
      glLightf(id, GL_QUADRATIC_ATTENUATION, q);
    } else {
      // A constant term of 1 with the others 0 makes GL's attenuation factor 1 at every distance,
      // and overwrites what an attenuated light may have left in this slot.
      glLightf(id, GL_CONSTANT_ATTENUATION, 1.f);
      glLightf(id, GL_LINEAR_ATTENUATION, 0.f);
      glLightf(id, GL_QUADRATIC_ATTENUATION, 0.f);
    }
    glEnable(id);
  }
  // If the last call enabled 3 lights and this one sends 1, slots 1 and 2 are switched off; when
  // the set has grown, the loop does not run.
  for (unsigned slot = sent; slot < enabledLights; ++slot)
    glDisable(GL_LIGHT0 + slot);
  enabledLights = sent;
}

LightSet& LightSet::getCurrent() {
  return Lighting::get().getCurrentSet();
}

}  // namespace tovel::render
