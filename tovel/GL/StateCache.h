#pragma once

#include <tovel/GL/PixelBox.h>
#include <tovel/GL/RenderState.h>
#include <tovel/GL/TextureLayer.h>

#include <kesh/Color.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tovel::GL {

class Context;
class RenderPass;
class Texture;

// The kinds of GL call the state layer and the immediate drawing code send.
// Every call they make is counted under one kind, so that tests and
// benchmarks can see exactly what a pass application or a frame costs.
enum class GLCallKind : unsigned {
  ENABLE,
  DISABLE,
  CULL_FACE,
  BLEND_FUNCTION,
  POLYGON_MODE,
  LINE_WIDTH,
  DEPTH_MASK,
  DEPTH_FUNCTION,
  COLOR_MASK,
  COLOR,             // the current colour
  MATERIAL,
  PROGRAM,           // a change of the GLSL program in use
  ACTIVE_TEXTURE,
  BIND_TEXTURE,
  TEXTURE_ENVIRONMENT,
  TEXTURE_PARAMETER,
  TEXTURE_GENERATION,
  UNIFORM,
  ATTRIBUTE_STACK,   // attribute pushes and pops (server and client)
  MATRIX,
  DRAW,              // begin, vertices, texture coordinates, end, rectangles,
                     // vertex arrays and their draw calls
  SCISSOR,           // the scissor box and the viewport
  BUFFER,            // buffer object binding and uploads
  CLEAR,             // clears and clear values
  COUNT
};

// The cache of the GL state that render passes last applied to one
// context. The context creates it once its GL context is current and
// deletes it when it goes (Context::getStateCache), so a new context
// always starts from a fresh cache: the first application sends
// everything. It also counts every GL call the state layer and the
// immediate drawing code send to its context (StateCacheCalls.h).
class StateCache {
public:
  // One default layer per texture unit of the context's limits.
  explicit StateCache(const Context& context);
  // Drops the references to the textures and programs last applied.
  ~StateCache();
  StateCache(const StateCache&) = delete;
  StateCache& operator=(const StateCache&) = delete;

  // Brings OpenGL into the pass's state (RenderPass::apply).
  void apply(RenderPass& pass);

  // Forgets what is applied; issues no GL calls. The next pass
  // application sends every field and every texture unit again. Call it
  // after GL state was changed behind the passes' back without being
  // restored.
  void invalidate();

  void count(GLCallKind kind, unsigned calls = 1) { callCounts[unsigned(kind)] += calls; }

  // The viewport and the scissor (box and test), sent only when they
  // differ from what was sent last. Canvases and the batching renderer
  // send them through here, and nothing else touches them.
  void setViewport(const PixelBox& box);
  void setScissor(bool enabled, const PixelBox& box);

  // The projection and model-view matrices are changed only between a
  // push and a pop, by the modules that say so here (the immediate
  // renderer and the render queue): while none is inside, both are the
  // identity the context started with, and a full-viewport quad can be
  // drawn in clip coordinates without touching them.
  void enterMatrices() { matrixNesting++; }
  void leaveMatrices() { matrixNesting -= matrixNesting > 0 ? 1 : 0; }
  bool areMatricesIdentity() const { return matrixNesting == 0; }

  // Clears the colour buffer of the current canvas to `color`, writing
  // every channel whatever mask the passes left. The clear colour goes out
  // only when it changed, and the mask only when a pass turned it off
  // (and is put back after). While the cache knows nothing of the mask
  // (before the first pass application, after invalidate) the attribute
  // stack saves and restores it.
  void clearColor(const kesh::ColorRGBA& color);
  // The same for the depth buffer, cleared to 1 whatever depth mask the
  // passes left.
  void clearDepth();

  // The client vertex arrays. One owner at a time (the batching renderer)
  // may leave its arrays set up, and the array buffer it uploads into
  // bound, between draws; others save and restore the client state around
  // their own arrays (and disable the arrays they do not use), so the
  // owner finds them as it left them. claim returns true when `owner`
  // already holds them set up, else makes it the owner and returns false:
  // it must then set them up. release forgets an owner that goes.
  bool claimClientArrays(const void* owner) {
    if (clientArraysOwner == owner)
      return true;
    clientArraysOwner = owner;
    return false;
  }
  void releaseClientArrays(const void* owner) {
    if (clientArraysOwner == owner)
      clientArraysOwner = nullptr;
  }
  const void* getClientArraysOwner() const { return clientArraysOwner; }

  // The program variant whose GL program is in use; null for fixed
  // function. Kept by ShaderProgram, which alone switches programs.
  ProgramVariant* getProgramInUse() const { return programInUse; }
  void setProgramInUse(ProgramVariant* variant) { programInUse = variant; }

  // The calls counted by the current context's cache since that context
  // was created or the counts were reset; 0 without a context.
  static std::uint64_t getCallCount();
  static std::uint64_t getCallCount(GLCallKind kind);
  static void resetCallCounts();
  // "enable", "color", ...: for reports.
  static const char* getCallKindName(GLCallKind kind);

private:
  struct UnitState {
    // The layer data last applied to the unit; dirty until its first full
    // application.
    TextureLayer layer;
    // The GL texture target enabled on the unit; 0 for none.
    unsigned target = 0;
  };

  void applyStateFully(const RenderState& state);
  void applyStateChanges(const RenderState& state);
  void applyProgram(const RenderState& state, bool force);
  void applyLayer(TextureLayer& layer);
  void applyLayerFully(TextureLayer& layer);
  void applySampling(const TextureLayer& layer, Texture& texture, bool force);
  void bindSampler(unsigned unit, const std::string& samplerName, const Texture& texture);
  void activate(unsigned unit);
  float physicalLineWidth(float lineWidth) const;

  const Context& context;
  std::uint64_t callCounts[unsigned(GLCallKind::COUNT)] = {};
  // What OpenGL holds, as far as passes set it. depthWriting is the depth
  // mask and depthFunction the function actually sent (ALWAYS while a pass
  // writes without testing); depthTest is GL_DEPTH_TEST itself.
  RenderState applied;
  bool depthTest = false;
  // The GL line width last sent, in pixels; the same pass value gives a
  // different width on a canvas of another height.
  float lineWidth = -1.f;
  // One per texture unit: what units past a pass's layers are set to.
  std::vector<TextureLayer> defaultLayers;
  std::vector<UnitState> units;
  unsigned activeUnit;
  ProgramVariant* programInUse = nullptr;
  bool viewportKnown = false;
  PixelBox viewport;
  // -1 unknown, else whether the test is on.
  int scissorTest = -1;
  bool scissorKnown = false;
  PixelBox scissor;
  unsigned matrixNesting = 0;
  bool clearColorKnown = false;
  bool clearDepthKnown = false;
  kesh::ColorRGBA clearValue;
  const void* clientArraysOwner = nullptr;
  // The pass being applied has a program that could not be applied: it
  // draws with fixed function, and its samplers have nothing to bind to.
  bool programFailed = false;
};

}  // namespace tovel::GL
