/*
 * Looks up a shader program by name and builds it when there is none, pairing one fixed-function
 * vertex shader with the caller's fragment text.
 */
#include <tovel/show/PassThroughProgram.h>

#include <tovel/GL/Shader.h>
#include <tovel/GL/ShaderProgram.h>

#include <kesh/Ref.h>

namespace tovel::show {

namespace {
const char* const kVertexText =
    "void main() {\n"
    "  gl_Position = ftransform();\n"
    "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "  gl_FrontColor = gl_Color;\n"
    "}\n";
}  // namespace

GL::ShaderProgram* findPassThroughProgram(const char* name, const char* fragmentText) {
  // When the name is already known, `fragmentText` is not looked at, so each text needs a name of
  // its own.
  if (GL::ShaderProgram* found = GL::ShaderProgram::find(name))
    return found;
  kesh::Ref<GL::VertexShader> vertex(GL::VertexShader::find(name));
  if (!vertex)
    vertex = new GL::VertexShader(kVertexText, name);
  kesh::Ref<GL::FragmentShader> fragment(GL::FragmentShader::find(name));
  if (!fragment)
    fragment = new GL::FragmentShader(fragmentText, name);
  return GL::ShaderProgram::createInstance(*vertex, *fragment, name);
}

}  // namespace tovel::show
