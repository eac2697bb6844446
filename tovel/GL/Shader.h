#pragma once

#include <kesh/Ref.h>
#include <kesh/Reloadable.h>
#include <kesh/Resource.h>

#include <string>

namespace tovel::GL {

// GLSL source text. Programs compile it (possibly several times, once per
// light combination); the shader itself holds no GL object, so it
// outlives contexts freely. The text changes only when the shader's file
// is reloaded, and then only when every program using it builds with the
// new text (ShaderProgram::changeText).
class Shader {
public:
  enum Type { VERTEX = 0, FRAGMENT = 1 };

  Type getType() const { return type; }
  const std::string& getText() const { return text; }
  // True when the text holds "tovelLighting" anywhere (case-sensitive, a
  // comment counts): the program then puts the generated lighting functions
  // ambient, diffuse and specular in front of the text.
  bool usesLighting() const { return lighting; }

protected:
  Shader(Type type, const std::string& text);
  ~Shader() = default;

private:
  friend class ShaderProgram;
  void setText(const std::string& newText);

  Type type;
  std::string text;
  bool lighting;
};

// A named vertex shader resource, file suffix "vs". Loaded by name, it
// watches its file: a change reloads it into every program that uses it,
// or into none when one of them fails to build with the new text (the
// error logged; the old programs keep drawing).
// The counted base comes first, as for ShaderProgram.
class VertexShader : public kesh::RefObject<VertexShader>,
                     public Shader,
                     public kesh::Resource<VertexShader>,
                     public kesh::Reloadable {
public:
  // Throws Exception "Duplicate name for managed object" when a live
  // vertex shader already has the (non-empty) name.
  VertexShader(const std::string& text, const std::string& name);
  ~VertexShader() override;

  Result reload(const kesh::Path& path) override;
};

// A named fragment shader resource, file suffix "fs"; reloads as
// VertexShader does.
class FragmentShader : public kesh::RefObject<FragmentShader>,
                       public Shader,
                       public kesh::Resource<FragmentShader>,
                       public kesh::Reloadable {
public:
  FragmentShader(const std::string& text, const std::string& name);
  ~FragmentShader() override;

  Result reload(const kesh::Path& path) override;
};

}  // namespace tovel::GL
