#include <tovel/GL/ShaderCodec.h>

#include <kesh/Log.h>
#include <kesh/TextStream.h>

#include <algorithm>
#include <string>

namespace tovel::GL {

namespace {

// Reads up to the size the stream reports, in pieces, so that a stream
// claiming more than it holds costs no more memory than it delivers.
std::string readText(kesh::Stream& stream) {
  kesh::TextStream text(&stream);
  std::size_t remaining = text.getSize();
  std::string result, piece;
  while (remaining > 0) {
    std::size_t got = text.readString(piece, std::min<std::size_t>(remaining, 65536));
    if (got == 0)
      break;
    result += piece;
    remaining -= got;
  }
  return result;
}

bool writeText(kesh::Stream& stream, const std::string& text) {
  kesh::TextStream out(&stream);
  return out.writeString(text) == text.size();
}

}  // namespace

VertexShaderCodec::VertexShaderCodec() : kesh::ResourceCodec<VertexShader>("GLSL vertex shader codec") {
  addSuffix("vs");
}

VertexShader* VertexShaderCodec::read(kesh::Stream& stream, const std::string& name) {
  if (VertexShader::find(name)) {
    kesh::Log::error("Vertex shader %s already exists", name.c_str());
    return nullptr;
  }
  return new VertexShader(readText(stream), name);
}

bool VertexShaderCodec::write(kesh::Stream& stream, const VertexShader& shader) {
  return writeText(stream, shader.getText());
}

FragmentShaderCodec::FragmentShaderCodec()
    : kesh::ResourceCodec<FragmentShader>("GLSL fragment shader codec") {
  addSuffix("fs");
  // The shader effect's programs: a fragment stage alone.
  addSuffix("frag");
}

FragmentShader* FragmentShaderCodec::read(kesh::Stream& stream, const std::string& name) {
  if (FragmentShader::find(name)) {
    kesh::Log::error("Fragment shader %s already exists", name.c_str());
    return nullptr;
  }
  return new FragmentShader(readText(stream), name);
}

bool FragmentShaderCodec::write(kesh::Stream& stream, const FragmentShader& shader) {
  return writeText(stream, shader.getText());
}

}  // namespace tovel::GL
