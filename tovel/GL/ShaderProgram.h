#pragma once

// GLSL programs: a vertex and a fragment shader compiled and linked on
// demand into variants, one per combination of bound lights.
//
// Contents: Uniform and Attribute (what a linked variant reports),
// ProgramVariant, LightingSource (how the rendering layer tells programs
// which lights are bound), ShaderProgram.
//
//   Ref<ShaderProgram> program = ShaderProgram::load("lit");  // lit.program
//   if (program && program->apply()) {
//     if (Uniform* tint = ShaderProgram::getCurrentVariant()->findUniform("tint"))
//       tint->setValue(ColorRGBA(1, 0, 0, 1));
//     ... draw ...
//   }
//   ShaderProgram::useFixedFunction();

#include <tovel/GL/Shader.h>

#include <kesh/Color.h>
#include <kesh/Ptr.h>
#include <kesh/Ref.h>
#include <kesh/Reloadable.h>
#include <kesh/Resource.h>
#include <kesh/Vector.h>

#include <string>
#include <vector>

namespace tovel::GL {

class ProgramVariant;
class ShaderProgram;

// An active uniform of a linked variant. Arrays are one record whose count
// is the element count, with one location per element.
class Uniform {
public:
  ProgramVariant& getVariant() const { return *variant; }
  // The name without any "[0]" the driver may append for arrays.
  const std::string& getName() const { return name; }
  // The GL type enum, for example GL_FLOAT_VEC3_ARB or GL_SAMPLER_2D_ARB.
  unsigned getType() const { return type; }
  unsigned getCount() const { return unsigned(locations.size()); }
  int getLocation(unsigned element = 0) const { return locations[element]; }
  const std::vector<int>& getLocations() const { return locations; }

  // Set one element. The variant must be the current one (apply the
  // program first): GL sets uniforms of the program in use. False, with
  // an error logged, when it is not, when there is no context or when
  // element is past the array. The value's kind must match the declared
  // type; a mismatch is a GL error, not checked here.
  bool setValue(int value, unsigned element = 0);
  bool setValue(float value, unsigned element = 0);
  bool setValue(const kesh::Vector2& value, unsigned element = 0);
  bool setValue(const kesh::Vector3& value, unsigned element = 0);
  bool setValue(const kesh::ColorRGBA& value, unsigned element = 0);

private:
  friend class ProgramVariant;
  bool checkSettable(unsigned element) const;

  ProgramVariant* variant = nullptr;
  std::string name;
  unsigned type = 0;
  std::vector<int> locations;
};

// An active vertex attribute of a linked variant.
class Attribute {
public:
  ProgramVariant& getVariant() const { return *variant; }
  const std::string& getName() const { return name; }
  unsigned getType() const { return type; }
  unsigned getCount() const { return count; }
  int getLocation() const { return location; }

private:
  friend class ProgramVariant;
  ProgramVariant* variant = nullptr;
  std::string name;
  unsigned type = 0;
  unsigned count = 1;
  int location = -1;
};

// One linked GL program object of a ShaderProgram, built for one light
// combination. Owned by its program; lives until the program goes or the
// context is destroyed (which deletes every variant of every program).
class ProgramVariant {
public:
  ~ProgramVariant();
  ProgramVariant(const ProgramVariant&) = delete;
  ProgramVariant& operator=(const ProgramVariant&) = delete;

  ShaderProgram& getProgram() const { return *program; }
  // The lighting signature it was built for; "" for no lights.
  const std::string& getName() const { return name; }
  unsigned getProgramObject() const { return programObject; }

  // Exact names; null when absent (also for built-in "gl_" names, which
  // are never recorded).
  Uniform* findUniform(const std::string& uniformName);
  Attribute* findAttribute(const std::string& attributeName);
  unsigned getUniformCount() const { return unsigned(uniforms.size()); }
  Uniform& getUniform(unsigned index) { return uniforms[index]; }
  unsigned getAttributeCount() const { return unsigned(attributes.size()); }
  Attribute& getAttribute(unsigned index) { return attributes[index]; }

private:
  friend class ShaderProgram;
  ProgramVariant(ShaderProgram& program, const std::string& name);
  bool compile(const Shader& shader, const std::string& lightingCode);
  bool link();
  bool collectUniforms();
  bool collectAttributes();

  ShaderProgram* program;
  unsigned programObject = 0;
  unsigned vertexObject = 0;
  unsigned fragmentObject = 0;
  // Filled once while the variant is built, never changed after, so
  // pointers to the records stay valid for the variant's life.
  std::vector<Uniform> uniforms;
  std::vector<Attribute> attributes;
  std::string name;
};

// Tells programs which lights are bound. The rendering layer installs one
// reading its current light set in the context, which owns it
// (Context::setLightingSource); until then programs see no lights.
class LightingSource {
public:
  virtual ~LightingSource() = default;
  // Names the combination of lights bound now; "" for none. Equal
  // signatures must mean equal lighting code.
  virtual std::string getLightingSignature() = 0;
  // GLSL defining ambient(P), diffuse(P, N) and specular(P, N, s) for the
  // lights a signature names.
  virtual std::string getLightingCode(const std::string& signature) = 0;
};

// A GLSL program: one vertex and one fragment shader, compiled and linked
// into a variant per light combination as apply() meets them. Counted;
// named resource, suffix "program". Variants hold GL objects of the one
// context: they are all deleted when the context is destroyed and built
// again on demand by apply() once there is a new one.
//
// Live reload: a program loaded by name watches its ".program" file, and
// its shaders (loaded by name) watch theirs. A changed shader is compiled
// into every program that uses it before any of them takes it
// (changeText); a text that fails keeps every program as it was, drawing
// the old picture. Whoever holds a program keeps the same object either
// way. An effect that drew nothing because its program never built tries
// again once its shader's text has changed.
//
// The counted base comes first so that the count's `delete this` frees the
// address the object was allocated at, without an offset GCC warns about.
class ShaderProgram : public kesh::RefObject<ShaderProgram>,
                      public kesh::Resource<ShaderProgram>,
                      public kesh::Reloadable {
public:
  // Builds the program with its variant for no lights (which becomes the
  // current variant). Null, with the reason logged, without a context
  // ("Cannot create GLSL program without OpenGL context"), without GLSL
  // support, or when that variant fails to compile or link. Throws
  // Exception "Duplicate name for managed object" when a live program has
  // the name. The caller owns the program (wrap it in a Ref at once).
  [[nodiscard]] static ShaderProgram* createInstance(VertexShader& vertexShader, FragmentShader& fragmentShader,
                                       const std::string& name);
  ~ShaderProgram() override;

  // Puts the variant for the lights bound now in use, building it first
  // when needed. False when it cannot be built (the GL program in use
  // stays as it was) or without a context. A variant that failed to build
  // is not tried again in this context: later calls for its signature
  // return false at once and log nothing more.
  [[nodiscard]] bool apply();
  // True when building the variant for this signature failed in the
  // current context.
  bool hasFailed(const std::string& signature) const;

  ProgramVariant* findVariant(const std::string& signature);
  unsigned getVariantCount() const { return unsigned(variants.size()); }
  ProgramVariant& getVariant(unsigned index) { return *variants[index]; }
  VertexShader& getVertexShader() const { return *vertexShader; }
  FragmentShader& getFragmentShader() const { return *fragmentShader; }

  // The variant whose program object is in use in the current context;
  // null for fixed function or without a context.
  static ProgramVariant* getCurrentVariant();
  // Switches GL to fixed-function rendering and clears the current variant.
  // Without a context there is no current variant.
  static void useFixedFunction();

  // Gives the shader a new text, and every live program that uses it new
  // variants built from it (one for each signature it had built, at least
  // the one for no lights). When one fails to compile or link (the error
  // logged), the shader and every program stay as they were. Leaves fixed
  // function in use. Without a context only the text changes: variants
  // are built by apply() once there is one.
  static bool changeText(Shader& shader, const std::string& text);
  // Reads the program file at path again: the program takes the shaders it
  // names and builds its variant for no lights from them. Failures keep
  // the old shaders and variants.
  Result reload(const kesh::Path& path) override;

  // Variants are GL objects of one context: the context calls this as it
  // goes, after its destroy signal, and apply() builds them again in the
  // next one.
  static void deleteAllVariants();

private:
  ShaderProgram(VertexShader& vertexShader, FragmentShader& fragmentShader,
                const std::string& name);
  [[nodiscard]] ProgramVariant* createVariant(const std::string& signature);
  void deleteVariants();

  kesh::Ref<VertexShader> vertexShader;
  kesh::Ref<FragmentShader> fragmentShader;
  std::vector<kesh::Ptr<ProgramVariant>> variants;
  // Signatures whose variant failed to build; the sources never change,
  // so neither would the result. Forgotten with the variants.
  std::vector<std::string> failedSignatures;
};

}  // namespace tovel::GL
