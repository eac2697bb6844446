#pragma once

// The codecs of GLSL shader text files: a vertex shader named N is the
// file N.vs, a fragment shader N.fs or N.frag, each optionally
// gzip-compressed.

#include <tovel/GL/Shader.h>

#include <kesh/Resource.h>

#include <string>

namespace tovel::GL {

// "GLSL vertex shader codec", suffix "vs".
class VertexShaderCodec : public kesh::ResourceCodec<VertexShader> {
public:
  VertexShaderCodec();

  using kesh::ResourceCodec<VertexShader>::read;
  using kesh::ResourceCodec<VertexShader>::write;

  // The stream's bytes up to its reported size, exactly (no line-ending
  // translation), as a new shader named name (owned by the caller). Null,
  // with "Vertex shader %s already exists" logged, when a live vertex
  // shader has that name.
  [[nodiscard]] VertexShader* read(kesh::Stream& stream, const std::string& name) override;
  // The text; true when every byte was written.
  [[nodiscard]] bool write(kesh::Stream& stream, const VertexShader& shader) override;
};

// "GLSL fragment shader codec", suffixes "fs" and "frag" (in that order
// within each search folder).
class FragmentShaderCodec : public kesh::ResourceCodec<FragmentShader> {
public:
  FragmentShaderCodec();

  using kesh::ResourceCodec<FragmentShader>::read;
  using kesh::ResourceCodec<FragmentShader>::write;

  // As VertexShaderCodec::read; "Fragment shader %s already exists".
  [[nodiscard]] FragmentShader* read(kesh::Stream& stream, const std::string& name) override;
  [[nodiscard]] bool write(kesh::Stream& stream, const FragmentShader& shader) override;
};

}  // namespace tovel::GL
