/*
 * Checks what a LightSet derives from its lights: a signature with one letter per slot, and the
 * text of three GLSL functions with one block per slot. Lights come from makeLight, go into a set,
 * and the result is compared as strings, so nothing here compiles a shader. The letter gives the
 * type, and for point and spot lights its case tells a finite radius (P, S) from an infinite one
 * (p, s). The last two tests cover an invalid type and how slots and reference counts follow
 * adding and removing.
 */
#include <tovel/render/Light.h>
#include <tovel/render/LightSet.h>

#include <kesh/Exception.h>
#include <kesh/Ref.h>

#include <gtest/gtest.h>

#include <limits>
#include <string>

using tovel::render::DIRECTIONAL;
using tovel::render::Light;
using tovel::render::LightSet;
using tovel::render::LightType;
using tovel::render::POINT;
using tovel::render::SPOT;

namespace {

// An infinite radius stands for a light that does not fade, so its generated code has no division
// by the attenuation.
const float kInfinity = std::numeric_limits<float>::infinity();

// The callers pass *makeLight(...) straight to addLight, so the returned Ref is gone at the end of
// that statement. This works because the set takes a reference of its own, which
// addingAndRemovingMovesSlots checks by count.
kesh::Ref<Light> makeLight(LightType type, float radius = kInfinity) {
  kesh::Ref<Light> light(new Light(type));
  light->setRadius(radius);
  return light;
}

// Without lights the three functions still exist with the same parameters as in the longer texts
// below, so a shader that calls them needs no special case.
const char* const kEmptySetCode =
    "vec3 ambient(in vec3 P)\n{\n  return vec3(0.0);\n}\n\n"
    "vec3 diffuse(in vec3 P, in vec3 N)\n{\n  return vec3(0.0);\n}\n\n"
    "vec3 specular(in vec3 P, in vec3 N, float s)\n{\n  return vec3(0.0);\n}\n\n";

// A directional light in slot 0 and an attenuated point light in slot 1.
const char* const kDirectionalAndPointCode =
    "vec3 ambient(in vec3 P)\n"
    "{\n"
    "  vec3 Cl = vec3(0.0), L;\n"
    "  // Slot 0 is a directional light\n"
    "  Cl += gl_LightSource[0].ambient.rgb;\n"
    "  // Slot 1 is a point light\n"
    "  L = gl_LightSource[1].position.xyz - P;\n"
    "  Cl += gl_LightSource[1].ambient.rgb / (dot(L, L) * gl_LightSource[1].quadraticAttenuation);\n"
    "  return Cl;\n"
    "}\n"
    "\n"
    "vec3 diffuse(in vec3 P, in vec3 N)\n"
    "{\n"
    "  vec3 Cl = vec3(0.0), L, NdotL;\n"
    "  // Slot 0 is a directional light\n"
    "  Cl += gl_LightSource[0].diffuse.rgb * max(dot(gl_LightSource[0].position.xyz, N), 0.0);\n"
    "  // Slot 1 is a point light\n"
    "  L = gl_LightSource[1].position.xyz - P;\n"
    "  Cl += gl_LightSource[1].diffuse.rgb * max(dot(normalize(L), N), 0.0) / (dot(L, L) * "
    "gl_LightSource[1].quadraticAttenuation);\n"
    "  return Cl;\n"
    "}\n"
    "\n"
    "vec3 specular(in vec3 P, in vec3 N, float s)\n"
    "{\n"
    "  vec3 Cl = vec3(0.0), L, R, NdotL;\n"
    "  // Slot 0 is a directional light\n"
    "  R = reflect(-normalize(gl_LightSource[0].position.xyz), N);\n"
    "  Cl += gl_LightSource[0].specular.rgb * pow(max(dot(-normalize(P), R), 0.0), s);\n"
    "  // Slot 1 is a point light\n"
    "  L = P - gl_LightSource[1].position.xyz;\n"
    "  R = reflect(normalize(L), N);\n"
    "  Cl += gl_LightSource[1].specular.rgb * pow(max(dot(-normalize(P), R), 0.0), s) / (dot(L, L) "
    "* gl_LightSource[1].quadraticAttenuation);\n"
    "  return Cl;\n"
    "}\n"
    "\n";

// A spot light in slot 0 and a point light in slot 1, both unattenuated.
const char* const kSpotAndPointCode =
    "vec3 ambient(in vec3 P)\n"
    "{\n"
    "  vec3 Cl = vec3(0.0), L;\n"
    "  // Slot 0 is a spot light\n"
    "  Cl += gl_LightSource[0].ambient.rgb;\n"
    "  // Slot 1 is a point light\n"
    "  Cl += gl_LightSource[1].ambient.rgb;\n"
    "  return Cl;\n"
    "}\n"
    "\n"
    "vec3 diffuse(in vec3 P, in vec3 N)\n"
    "{\n"
    "  vec3 Cl = vec3(0.0), L, NdotL;\n"
    "  // Slot 0 is a spot light\n"
    "  L = gl_LightSource[0].position.xyz - P;\n"
    "  if (dot(normalize(-L), normalize(gl_LightSource[0].spotDirection)) > "
    "gl_LightSource[0].spotCosCutoff)\n"
    "    Cl += gl_LightSource[0].diffuse.rgb * max(dot(normalize(L), N), 0.0);\n"
    "  // Slot 1 is a point light\n"
    "  L = gl_LightSource[1].position.xyz - P;\n"
    "  Cl += gl_LightSource[1].diffuse.rgb * max(dot(normalize(L), N), 0.0);\n"
    "  return Cl;\n"
    "}\n"
    "\n"
    "vec3 specular(in vec3 P, in vec3 N, float s)\n"
    "{\n"
    "  vec3 Cl = vec3(0.0), L, R, NdotL;\n"
    "  // Slot 0 is a spot light\n"
    "  L = P - gl_LightSource[0].position.xyz;\n"
    "  if (dot(normalize(L), normalize(gl_LightSource[0].spotDirection)) > "
    "gl_LightSource[0].spotCosCutoff)\n"
    "  {\n"
    "    R = reflect(normalize(L), N);\n"
    "    Cl += gl_LightSource[0].specular.rgb * pow(max(dot(-normalize(P), R), 0.0), s);\n"
    "  }\n"
    "  // Slot 1 is a point light\n"
    "  L = P - gl_LightSource[1].position.xyz;\n"
    "  R = reflect(normalize(L), N);\n"
    "  Cl += gl_LightSource[1].specular.rgb * pow(max(dot(-normalize(P), R), 0.0), s);\n"
    "  return Cl;\n"
    "}\n"
    "\n";

TEST(LightSet, emptySetHasEmptySignatureAndFunctionsReturningBlack) {
  LightSet set;
  EXPECT_EQ(set.getSignature(), "");
  EXPECT_EQ(set.getLightingCode(), kEmptySetCode);
}

// The whole text is compared, so white space and the GLSL comments count too. Radius 10 gives the
// upper case P and the divisions in slot 1.
TEST(LightSet, mixedSetsGenerateEachSlotsBlockInOrder) {
  LightSet directionalAndPoint;
  directionalAndPoint.addLight(*makeLight(DIRECTIONAL));
  directionalAndPoint.addLight(*makeLight(POINT, 10.f));
  EXPECT_EQ(directionalAndPoint.getSignature(), "DP");
  EXPECT_EQ(directionalAndPoint.getLightingCode(), kDirectionalAndPointCode);

  // Both lights keep the default infinite radius, hence the lower case letters. Ambient light then
  // needs no L at all, while diffuse and specular still compute it for the direction.
  LightSet spotAndPoint;
  spotAndPoint.addLight(*makeLight(SPOT));
  spotAndPoint.addLight(*makeLight(POINT));
  EXPECT_EQ(spotAndPoint.getSignature(), "sp");
  EXPECT_EQ(spotAndPoint.getLightingCode(), kSpotAndPointCode);
}

// Attenuated like a point light in every function; the cone limits
// diffuse and specular only.
TEST(LightSet, attenuatedSpotIsAttenuatedEverywhere) {
  LightSet set;
  set.addLight(*makeLight(SPOT, 5.f));
  EXPECT_EQ(set.getSignature(), "S");
  const std::string& code = set.getLightingCode();
  // The same ending is searched for behind the ambient, diffuse and specular terms. It names slot
  // 0, the only light in the set.
  const std::string attenuation = " / (dot(L, L) * gl_LightSource[0].quadraticAttenuation);\n";
  // This piece runs from the slot comment to the return, so nothing else, such as a cone test, can
  // stand in the ambient function.
  EXPECT_NE(code.find("  // Slot 0 is a spot light\n  L = gl_LightSource[0].position.xyz - P;\n"
                      "  Cl += gl_LightSource[0].ambient.rgb" + attenuation + "  return Cl;"),
            std::string::npos);
  EXPECT_NE(code.find("max(dot(normalize(L), N), 0.0)" + attenuation), std::string::npos);
  EXPECT_NE(code.find("pow(max(dot(-normalize(P), R), 0.0), s)" + attenuation), std::string::npos);
  // The first cone test must come after the diffuse header, and a second must follow. If there
  // were none, firstCone would be npos and pass the first comparison, but firstCone + 1 wraps to 0
  // and the second search then fails.
  const std::size_t firstCone = code.find("spotCosCutoff");
  EXPECT_GT(firstCone, code.find("vec3 diffuse("));
  EXPECT_NE(code.find("spotCosCutoff", firstCone + 1), std::string::npos);
}

TEST(LightSet, threeDirectionalLightsTakeSlotsZeroToTwoInEveryFunction) {
  LightSet set;
  for (int i = 0; i < 3; ++i)
    set.addLight(*makeLight(DIRECTIONAL));
  EXPECT_EQ(set.getSignature(), "DDD");
  const std::string& code = set.getLightingCode();
  // Each slot comment is searched from the position of the one before, which enforces the order 0,
  // 1, 2. The asserts stop the test before npos could be used as a starting position.
  for (const char* header : {"vec3 ambient(", "vec3 diffuse(", "vec3 specular("}) {
    std::size_t at = code.find(header);
    ASSERT_NE(at, std::string::npos) << header;
    for (const char* slot : {"// Slot 0 is a directional light", "// Slot 1 is a directional light",
                             "// Slot 2 is a directional light"}) {
      std::size_t next = code.find(slot, at);
      ASSERT_NE(next, std::string::npos) << header << slot;
      at = next;
    }
    // The last slot must come before the first return after this header. Otherwise the search
    // could have run on into the next function and matched its comments instead.
    EXPECT_LT(at, code.find("return Cl;", code.find(header)));
  }
}

// Radii 2 and 200 are both finite, so both sets have the signature P. The radius itself must not
// appear in the text, which reads the attenuation from gl_LightSource when the shader runs.
TEST(LightSet, sameSignatureGivesTheSameText) {
  LightSet near, far;
  near.addLight(*makeLight(POINT, 2.f));
  far.addLight(*makeLight(POINT, 200.f));
  EXPECT_EQ(near.getSignature(), far.getSignature());
  EXPECT_EQ(near.getLightingCode(), far.getLightingCode());
}

// A finite and an infinite radius need different code (the unattenuated
// one must not divide by a zero attenuation factor), so they must not
// share a signature, or programs would reuse the wrong variant.
TEST(LightSet, attenuatedAndUnattenuatedPointLightsGetDifferentCode) {
  LightSet attenuated, unattenuated;
  attenuated.addLight(*makeLight(POINT, 2.f));
  unattenuated.addLight(*makeLight(POINT));
  const std::string& first = attenuated.getLightingCode();
  const std::string& second = unattenuated.getLightingCode();
  EXPECT_NE(attenuated.getSignature(), unattenuated.getSignature());
  EXPECT_NE(first.find("quadraticAttenuation"), std::string::npos);
  EXPECT_EQ(second.find("quadraticAttenuation"), std::string::npos);
  // A directional light is never attenuated, whatever its radius.
  LightSet directional;
  directional.addLight(*makeLight(DIRECTIONAL, 1.f));
  // The radius of 1 is finite, yet the letter is the same D as for the infinite radius used in the
  // other tests, so both share one program text.
  EXPECT_EQ(directional.getSignature(), "D");
  EXPECT_EQ(directional.getLightingCode().find("quadraticAttenuation"), std::string::npos);
}

TEST(LightSet, invalidTypeThrowsBeforeGenerating) {
  LightSet set;
  set.addLight(*makeLight(DIRECTIONAL));
  // The type is stored without complaint and is reported only when code or signature is asked for.
  // The valid light in slot 0 shows that a good start does not hide the bad slot 1.
  set.addLight(*makeLight(LightType(7)));
  try {
    set.getLightingCode();
    // Reached only if nothing was thrown; FAIL records the failure and leaves the test.
    FAIL() << "no exception";
  } catch (const kesh::Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid light type");
  }
  // The failed call above must not leave a half-built signature behind that this call would return
  // instead of throwing.
  EXPECT_THROW(set.getSignature(), kesh::Exception);
}

TEST(LightSet, addingAndRemovingMovesSlots) {
  kesh::Ref<Light> a = makeLight(DIRECTIONAL), b = makeLight(POINT, 1.f), c = makeLight(SPOT);
  LightSet set;
  EXPECT_TRUE(set.addLight(*a));
  EXPECT_TRUE(set.addLight(*b));
  // A light can be in the set once. The refused second add takes no slot and no reference: the
  // signature below has three letters, and a is counted twice, once for the local Ref and once for
  // the set.
  EXPECT_FALSE(set.addLight(*a));
  EXPECT_TRUE(set.addLight(*c));
  EXPECT_EQ(set.getSignature(), "DPs");
  EXPECT_EQ(a->getReferenceCount(), 2);
  EXPECT_TRUE(set.removeLight(*a));
  EXPECT_FALSE(set.removeLight(*a));
  EXPECT_EQ(a->getReferenceCount(), 1);
  // Removing slot 0 moves b from slot 1 to slot 0. Comparing addresses shows that the set holds
  // the light itself and not a copy.
  EXPECT_EQ(&set.getLight(0), b.get());
  // The signature was already asked for before the removal, so it must be worked out anew when the
  // lights change.
  EXPECT_EQ(set.getSignature(), "Ps");
  set.removeLights();
  EXPECT_EQ(set.getLightCount(), 0u);
  // Clearing the set gives back its references too, which leaves just the local one.
  EXPECT_EQ(b->getReferenceCount(), 1);
}


}  // namespace
