#include <tovel/GL/Shader.h>

namespace tovel::GL {

Shader::Shader(Type type, const std::string& text)
    : type(type), text(text), lighting(text.find("tovelLighting") != std::string::npos) {}

VertexShader::VertexShader(const std::string& text, const std::string& name)
    : Shader(VERTEX, text), kesh::Resource<VertexShader>(name) {}

VertexShader::~VertexShader() = default;

FragmentShader::FragmentShader(const std::string& text, const std::string& name)
    : Shader(FRAGMENT, text), kesh::Resource<FragmentShader>(name) {}

FragmentShader::~FragmentShader() = default;

}  // namespace tovel::GL
