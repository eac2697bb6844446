#pragma once

#include <cstdint>
#include <string>

namespace tovel::GL {

class RenderPass;
class Texture;
class TextureLayer;
struct RenderState;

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
  ATTRIBUTE_STACK,   // attribute pushes and pops around matrix changes
  MATRIX,
  DRAW,              // begin, vertices, texture coordinates, end, rectangles
  COUNT
};

// The process-wide cache of the GL state that render passes last applied.
// It starts dirty, so the first application sends everything, and it is
// marked dirty again whenever a context is created or destroyed, since a
// new context starts from GL's own defaults.
class StateCache {
public:
  // Forgets what is applied; issues no GL calls. The next pass
  // application sends every field and every texture unit again. Call it
  // after GL state was changed behind the passes' back without being
  // restored.
  static void invalidate();

  // Counted calls since the process started or the counts were reset.
  static std::uint64_t getCallCount();
  static std::uint64_t getCallCount(GLCallKind kind);
  static void resetCallCounts();
  // "enable", "color", ...: for reports.
  static const char* getCallKindName(GLCallKind kind);

private:
  friend class RenderPass;

  static void apply(RenderPass& pass);
  // Builds one default layer per texture unit when there is a context and
  // none are built yet.
  static void prepareDefaultLayers();
  static void connectToContext();
  static void onContextCreated();
  static void onContextDestroyed();
  static void applyStateFully(const RenderState& state);
  static void applyStateChanges(const RenderState& state);
  static void applyProgram(const RenderState& state, bool force);
  static void applyLayer(TextureLayer& layer);
  static void applyLayerFully(TextureLayer& layer);
  static void applySampling(const TextureLayer& layer, Texture& texture, bool force);
  static void bindSampler(unsigned unit, const std::string& samplerName, const Texture& texture);
};

}  // namespace tovel::GL
