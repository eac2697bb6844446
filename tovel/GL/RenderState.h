#pragma once

#include <tovel/GL/ShaderProgram.h>

#include <kesh/Color.h>
#include <kesh/Ref.h>

namespace tovel::GL {

// The fixed-function choices of a render pass, typed so that this header
// needs no GL header and a value of the wrong kind does not compile. Each
// ends in COUNT, the number of values and the size of its GL table, which
// RenderState.cpp checks at compile time.

// Which faces are dropped.
enum class CullMode : unsigned char { NONE, FRONT, BACK, BOTH, COUNT };

// How polygons are drawn, for both faces.
enum class PolygonMode : unsigned char { POINTS, LINES, FACES, COUNT };

enum class BlendFactor : unsigned char {
  ZERO,
  ONE,
  SRC_COLOR,
  DST_COLOR,
  SRC_ALPHA,
  DST_ALPHA,
  ONE_MINUS_SRC_COLOR,
  ONE_MINUS_DST_COLOR,
  ONE_MINUS_SRC_ALPHA,
  ONE_MINUS_DST_ALPHA,
  COUNT
};

// A test of an incoming value against the stored one (depth, alpha).
enum class CompareFunction : unsigned char {
  NEVER,
  ALWAYS,
  EQUAL,
  NOT_EQUAL,
  LESS,
  LESS_EQUAL,
  GREATER,
  GREATER_EQUAL,
  COUNT
};

// The GL enum of each value. A value past the last (only a cast makes one)
// gives the RenderState default's enum instead. CullMode::NONE has none
// and gives 0: culling is then switched off rather than set.
unsigned toGL(CullMode mode);
unsigned toGL(PolygonMode mode);
unsigned toGL(BlendFactor factor);
unsigned toGL(CompareFunction function);

// The fixed-function state of one render pass, a plain record.
struct RenderState {
  // Set by every setter of the pass; cleared when the pass is applied.
  bool dirty = true;
  bool lighting = false;
  bool depthTesting = true;
  bool depthWriting = true;
  bool colorWriting = true;
  // In hundredths of the current canvas's physical height.
  float lineWidth = 1.f;
  CullMode cullMode = CullMode::BACK;
  PolygonMode polygonMode = PolygonMode::FACES;
  // The pair (ONE, ZERO) means blending off.
  BlendFactor srcFactor = BlendFactor::ONE;
  BlendFactor dstFactor = BlendFactor::ZERO;
  CompareFunction depthFunction = CompareFunction::LESS;
  // Stored and carried by render styles; not sent to OpenGL (the pass
  // has no reference value to test against).
  CompareFunction alphaFunction = CompareFunction::ALWAYS;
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
