// Feeds arbitrary bytes to the GLSL program codec and the shader codecs.
// There is no GL context here, so a document that gets as far as building
// its program ends in the logged "without OpenGL context" refusal; all the
// parsing before it (elements, versions, shader lookups by name, refusals)
// runs for real. The shaders "v" and "f" exist in a folder on the search
// paths, so named lookups both succeed and fail. The input may arrive in
// small reads: its first byte picks the read size.

#include "FuzzSupport.h"

#include <tovel/GL/Shader.h>
#include <tovel/GL/ShaderCodec.h>
#include <tovel/GL/ShaderProgram.h>
#include <tovel/GL/ShaderProgramCodec.h>

#include <kesh/CodecRegistry.h>
#include <kesh/Log.h>
#include <kesh/MemoryStream.h>
#include <kesh/Ptr.h>
#include <kesh/Ref.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using kesh::MemoryStream;
using fuzz::QuietLog;

void writeFile(const std::string& path, const char* text) {
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fputs(text, file);
    std::fclose(file);
  }
}

// The shader folder, removed when the fuzzer exits.
std::string shaderFolder;

void removeShaderFolder() {
  std::remove((shaderFolder + "/v.vs").c_str());
  std::remove((shaderFolder + "/f.fs").c_str());
  std::remove(shaderFolder.c_str());
}

// The current registry for the whole run: the program codec finds its
// shaders through the two shader codecs it holds.
struct Codecs {
  Codecs() { registry.makeCurrent(); }

  kesh::CodecRegistry registry;
  tovel::GL::VertexShaderCodec& vertex =
      registry.add(kesh::Ptr<tovel::GL::VertexShaderCodec>(new tovel::GL::VertexShaderCodec()));
  tovel::GL::FragmentShaderCodec& fragment =
      registry.add(kesh::Ptr<tovel::GL::FragmentShaderCodec>(new tovel::GL::FragmentShaderCodec()));
  tovel::GL::ShaderProgramCodec program;
};

Codecs& setUp() {
  static Codecs codecs;
  static bool ready = [] {
    delete kesh::Log::setSink(new QuietLog);
    char pattern[] = "/tmp/shader-fuzz-XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (folder) {
      shaderFolder = folder;
      std::atexit(removeShaderFolder);
      writeFile(std::string(folder) + "/v.vs", "void main() { gl_Position = ftransform(); }\n");
      writeFile(std::string(folder) + "/f.fs", "// tovelLighting\nvoid main() {}\n");
      tovel::GL::VertexShader::addSearchPath(folder);
      tovel::GL::FragmentShader::addSearchPath(folder);
    }
    return true;
  }();
  (void)ready;
  return codecs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Codecs& codecs = setUp();
  std::size_t chunk = size ? std::size_t(data[0] % 8) * 97 + 1 : 1;
  if (size && data[0] >= 128)
    chunk = SIZE_MAX;

  MemoryStream programStream = MemoryStream::view(data, size, chunk);
  kesh::Ref<tovel::GL::ShaderProgram> program(codecs.program.read(programStream, "fuzz"));

  MemoryStream shaderStream = MemoryStream::view(data, size, chunk);
  kesh::Ref<tovel::GL::VertexShader> shader(codecs.vertex.read(shaderStream, "fuzz"));
  if (shader && shader->getText().size() != std::min<std::size_t>(size, 0xFFFFFFFFu))
    std::abort();
  return 0;
}
