#pragma once

#include <tovel/GL/RenderPass.h>
#include <tovel/GL/Shader.h>
#include <tovel/GL/ShaderProgram.h>
#include <tovel/show/Effect.h>
#include <tovel/show/StringProperty.h>

#include <kesh/Color.h>
#include <kesh/Ref.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tovel::show {

// The effect "Shader": fills the current canvas with a quad drawn by the
// fragment program its "Program" keys name. A name N is the fragment
// shader resource N (the file N.fs or N.frag on the fragment shader
// search paths); the effect supplies the vertex stage, which passes the
// position through the matrices in force and the quad's texture
// coordinate, (0, 0) bottom left to (1, 1) top right, in gl_TexCoord[0].
//
// Every frame the program gets `time` (the effect's local time, seconds),
// `resolution` (the canvas viewport in pixels, vec2) and, when the show
// has a tempo, `beat` (the beat position at the show's time, 0 on its
// downbeat: Tempo::getBeat; without a tempo it is not set). Each other
// `uniform float` and `uniform vec3` the program's text declares becomes
// a keyed property of the same name, made as soon as a key names the
// program: a float property (range 0 to 1, or the one a "// range LOW
// HIGH" note in the line comment that ends the declaration's line gives)
// or a colour property ("r g b"). Without keys a uniform has its declared
// default: a "// default V" note ("default R G B" for a vec3; beside a
// range note in either order), else the declaration's initialiser
// (`uniform float x = 0.5;`, `uniform vec3 c = vec3(1.0, 0.5, 0.0);`),
// else 0; a declared float default is kept within the range. A declaration whose
// initialiser is no such number is left alone. A vec3 is bound as three
// floats. A property holding keys of a uniform that no
// named program declares stays, with its keys as text, so that nothing
// of a show is lost while its shader changes.
//
// A program that cannot be found or fails to compile is logged once (the
// compiler's log as an error) and the effect draws nothing while it is
// named. Its children take part in time but are never drawn.
class ShaderEffect : public Effect {
public:
  ShaderEffect(EffectType& type, const std::string& name);
  ~ShaderEffect() override;

  void render() override;

  Property* createExtraProperty(const std::string& name) override;
  // Uniform properties are listed while a "Program" key names a program
  // that declares them or while they hold keys.
  bool isPropertyListed(const Property& property) const override;

  StringProperty& getProgramProperty() { return program; }

  // A uniform the text declares: name, and whether it is a vec3 (else a
  // float), with its range for floats and its default (defaultValue for a
  // float, defaultColor for a vec3). Comments are skipped, except the
  // notes on a declaration's line. Built-in inputs (time, resolution,
  // beat) and other types are left out.
  struct Declaration {
    std::string name;
    bool color = false;
    float minimum = 0.f;
    float maximum = 1.f;
    float defaultValue = 0.f;
    kesh::ColorRGB defaultColor;
  };
  static std::vector<Declaration> findDeclarations(const std::string& text);

private:
  // What the effect knows of one program name.
  struct Source {
    kesh::Ref<GL::FragmentShader> fragment;
    std::vector<Declaration> declarations;
    kesh::Ref<GL::ShaderProgram> program;
    // The shader text the declarations and a failure belong to: a text
    // changed on disk (live reload) is read again and built again.
    std::string text;
    // Building the program failed (logged by the program): not retried
    // until the text changes.
    bool failed = false;
  };
  Source& learn(const std::string& programName);
  // Reads the declarations of the shader's text, adding a property for
  // each new uniform.
  void declare(Source& source);
  void bindUniforms(GL::ProgramVariant& variant);

  StringProperty program{"Program", *this};
  std::vector<std::unique_ptr<Property>> uniforms;
  std::map<std::string, Source> sources;
  GL::RenderPass pass;
};

}  // namespace tovel::show
