#pragma once

#include <kesh/Ref.h>
#include <kesh/Resource.h>

#include <string>

namespace tovel::GL {

// GLSL source text, immutable once made. Programs compile it (possibly
// several times, once per light combination); the shader itself holds no
// GL object, so it outlives contexts freely.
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
  Type type;
  std::string text;
  bool lighting;
};

// A named vertex shader resource, file suffix "vs".
// The counted base comes first, as for ShaderProgram.
class VertexShader : public kesh::RefObject<VertexShader>,
                     public Shader,
                     public kesh::Resource<VertexShader> {
public:
  // Throws Exception "Duplicate name for managed object" when a live
  // vertex shader already has the (non-empty) name.
  VertexShader(const std::string& text, const std::string& name);
  ~VertexShader() override;
};

// A named fragment shader resource, file suffix "fs".
class FragmentShader : public kesh::RefObject<FragmentShader>,
                       public Shader,
                       public kesh::Resource<FragmentShader> {
public:
  FragmentShader(const std::string& text, const std::string& name);
  ~FragmentShader() override;
};

}  // namespace tovel::GL
