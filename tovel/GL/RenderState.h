#pragma once

#include <tovel/GL/ShaderProgram.h>

#include <kesh/Color.h>
#include <kesh/Ref.h>

namespace tovel::GL {

// The fixed-function state of one render pass, a plain record. GL enums
// are held as unsigned so that this header needs no GL header; the
// defaults are set by the constructor (GL_BACK culling, GL_FILL, blending
// GL_ONE/GL_ZERO, GL_LESS depth, GL_ALWAYS alpha).
struct RenderState {
  RenderState();

  // Set by every setter of the pass; cleared when the pass is applied.
  bool dirty = true;
  bool lighting = false;
  bool depthTesting = true;
  bool depthWriting = true;
  bool colorWriting = true;
  // In hundredths of the current canvas's physical height.
  float lineWidth = 1.f;
  // 0 for no culling, else GL_FRONT, GL_BACK or GL_FRONT_AND_BACK.
  unsigned cullMode;
  // GL_POINT, GL_LINE or GL_FILL, for both faces.
  unsigned polygonMode;
  // The pair (GL_ONE, GL_ZERO) means blending off.
  unsigned srcFactor;
  unsigned dstFactor;
  unsigned depthFunction;
  // Stored and carried by render styles; not sent to OpenGL (the pass
  // has no reference value to test against).
  unsigned alphaFunction;
  float shininess = 0.f;
  // The current colour when lighting is off.
  kesh::ColorRGBA defaultColor{1.f, 1.f, 1.f, 1.f};
  kesh::ColorRGBA ambientColor{0.f, 0.f, 0.f, 1.f};
  kesh::ColorRGBA diffuseColor{1.f, 1.f, 1.f, 1.f};
  kesh::ColorRGBA specularColor{1.f, 1.f, 1.f, 1.f};
  // Null means fixed function.
  kesh::Ref<ShaderProgram> program;
};

}  // namespace tovel::GL
