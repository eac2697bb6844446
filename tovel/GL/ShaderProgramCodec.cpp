/*
 * Turns a program's XML element into a linked ShaderProgram and writes one back out. While
 * reading, the begin-element handler collects the two shader references and the end of the program
 * element builds the program from them; finish then hands it over. The name passed to begin must
 * be set before that end element, since it becomes the program's name.
 */
#include <tovel/GL/ShaderProgramCodec.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>

namespace tovel::GL {

ShaderProgramCodec::ShaderProgramCodec() : kesh::XML::Codec<ShaderProgram>("XML GLSL program codec") {
  addSuffix("program");
}

void ShaderProgramCodec::clear() {
  program.reset();
  vertexShader = nullptr;
  fragmentShader = nullptr;
  programName.clear();
}

void ShaderProgramCodec::begin(const std::string& name) {
  programName = name;
}

ShaderProgram* ShaderProgramCodec::finish(const std::string& name) {
  // Still null here if the file parsed but held no program element, since only the end of that
  // element sets it.
  if (!program) {
    kesh::Log::error("No program element in file for GLSL program %s", name.c_str());
    return nullptr;
  }
  // Ownership passes to the caller, and the codec is left holding no program.
  return program.release();
}

bool ShaderProgramCodec::onBeginElement(const std::string& name) {
  if (name == "program") {
    if (program) {
      kesh::Log::error("Only one GLSL program per file allowed");
      return false;
    }
    if (readInteger("version") != 1) {
      kesh::Log::error("GLSL program XML format version mismatch");
      return false;
    }
    return true;
  }
  if (name == "vertex-shader") {
    // The reference is kept until the program element ends, so a second named vertex shader beside
    // the first is refused just like a nested one.
    if (vertexShader) {
      kesh::Log::error("Cannot nest GLSL shaders");
      return false;
    }
    std::string shaderName = readString("name");
    // The reference stays null, so a later named element can still fill it; if none does,
    // onEndElement reports the shader missing.
    if (shaderName.empty())
      return true;
    vertexShader = VertexShader::load(shaderName);
    return bool(vertexShader);
  }
  if (name == "fragment-shader") {
    if (fragmentShader) {
      kesh::Log::error("Cannot nest GLSL shaders");
      return false;
    }
    std::string shaderName = readString("name");
    if (shaderName.empty())
      return true;
    fragmentShader = FragmentShader::load(shaderName);
    return bool(fragmentShader);
  }
  return true;
}

// Builds only at the closing tag, so the two shaders may come in either order.
bool ShaderProgramCodec::onEndElement(const std::string& name) {
  if (name != "program")
    return true;
  if (!vertexShader) {
    kesh::Log::error("Vertex shader missing for GLSL program %s", programName.c_str());
    return false;
  }
  if (!fragmentShader) {
    kesh::Log::error("Fragment shader missing for GLSL program %s", programName.c_str());
    return false;
  }
  // A second instance of the name would break the registry's invariant.
  if (ShaderProgram::find(programName)) {
    kesh::Log::error("GLSL program %s already exists", programName.c_str());
    return false;
  }
  program = ShaderProgram::createInstance(*vertexShader, *fragmentShader, programName);
  if (!program)
    return false;
  vertexShader = nullptr;
  fragmentShader = nullptr;
  return true;
}

bool ShaderProgramCodec::write(kesh::Stream& stream, const ShaderProgram& source) {
  try {
    setStream(&stream);
    beginElement("program");
    addAttribute("version", 1);
    beginElement("vertex-shader");
    addAttribute("name", source.getVertexShader().getName());
    endElement();
    beginElement("fragment-shader");
    addAttribute("name", source.getFragmentShader().getName());
    endElement();
    endElement();
    setStream(nullptr);
    return true;
  } catch (const kesh::Exception& exception) {
    kesh::Log::error("Failed to write GLSL program %s: %s", source.getName().c_str(),
                     exception.what());
    // Detaches the caller's stream on failure too, as the success path does.
    setStream(nullptr);
    return false;
  }
}

}  // namespace tovel::GL
