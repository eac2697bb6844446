/*
 * Keeps a shader's text in step with the lighting flag derived from it, and reloads a shader by
 * reading the file into a temporary one, whose text is then tried in the programs using the live
 * shader.
 */
#include <tovel/GL/Shader.h>

#include <tovel/GL/ShaderProgram.h>

namespace tovel::GL {

Shader::Shader(Type type, const std::string& text)
    : type(type), text(text), lighting(text.find("tovelLighting") != std::string::npos) {}

void Shader::setText(const std::string& newText) {
  text = newText;
  lighting = text.find("tovelLighting") != std::string::npos;
}

VertexShader::VertexShader(const std::string& text, const std::string& name)
    : Shader(VERTEX, text), kesh::Resource<VertexShader>(name) {}

VertexShader::~VertexShader() = default;

kesh::Reloadable::Result VertexShader::reload(const kesh::Path& path) {
  kesh::Ref<VertexShader> fresh(kesh::Resource<VertexShader>::readFile(path));
  // Only the text of this temporary is used; the live object keeps its identity, so programs
  // holding it need no new reference.
  if (!fresh)
    return FAILED;
  return ShaderProgram::changeText(*this, fresh->getText()) ? RELOADED : FAILED;
}

FragmentShader::FragmentShader(const std::string& text, const std::string& name)
    : Shader(FRAGMENT, text), kesh::Resource<FragmentShader>(name) {}

FragmentShader::~FragmentShader() = default;

kesh::Reloadable::Result FragmentShader::reload(const kesh::Path& path) {
  kesh::Ref<FragmentShader> fresh(kesh::Resource<FragmentShader>::readFile(path));
  if (!fresh)
    return FAILED;
  return ShaderProgram::changeText(*this, fresh->getText()) ? RELOADED : FAILED;
}

}  // namespace tovel::GL
