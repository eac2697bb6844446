#pragma once

#include <tovel/GL/Shader.h>
#include <tovel/GL/ShaderProgram.h>

#include <kesh/Ptr.h>
#include <kesh/Ref.h>
#include <kesh/Resource.h>
#include <kesh/XML/Codec.h>

#include <string>

namespace tovel::GL {

// "XML GLSL program codec", suffix "program". A file names the program's
// two shaders, which are loaded as resources by their own names:
//
//   <?xml version="1.0" encoding="ISO-8859-1" ?>
//   <program version="1" >
//    <vertex-shader name="lit" />
//    <fragment-shader name="stone" />
//   </program>
//
// The program's name is the resource name, not an attribute. Elements of
// other names are ignored wherever they stand; a shader element without a
// name has no effect.
//
// Reading (kesh::XML::Codec::read) makes a program that compiles and links
// at once, so a context must exist. It refuses, with the reason logged:
// malformed XML, "GLSL program XML format version mismatch", "Only one
// GLSL program per file allowed", "Cannot nest GLSL shaders", a shader
// that cannot be loaded, "Vertex shader missing for GLSL program %s",
// "Fragment shader missing for GLSL program %s", "No program element in
// file for GLSL program %s", "GLSL program %s already exists", or the
// program's own compile and link failures.
class ShaderProgramCodec : public kesh::XML::Codec<ShaderProgram> {
public:
  ShaderProgramCodec();

  using kesh::XML::Codec<ShaderProgram>::write;

  // False, with "Failed to write GLSL program %s: %s" logged, when the
  // writer throws.
  [[nodiscard]] bool write(kesh::Stream& stream, const ShaderProgram& program) override;

protected:
  void clear() override;
  void begin(const std::string& name) override;
  ShaderProgram* finish(const std::string& name) override;
  bool onBeginElement(const std::string& name) override;
  bool onEndElement(const std::string& name) override;

private:

  kesh::Ptr<ShaderProgram> program;
  kesh::Ref<VertexShader> vertexShader;
  kesh::Ref<FragmentShader> fragmentShader;
  std::string programName;
};

}  // namespace tovel::GL
