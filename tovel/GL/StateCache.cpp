/*
 * Turns a render pass into GL calls, leaving out those that would set a value GL already has. The
 * cache remembers what it last sent, for the general state and for each texture unit, and compares
 * every new pass with that record. After invalidate() the record counts as unknown, and the next
 * pass is sent in full, which makes it valid again. The general state, with the GLSL program, goes
 * before the texture layers, because binding a sampler needs the program's variant in use.
 * Clearing relies on the same record to know which write masks are in force.
 */
#include <tovel/GL/StateCache.h>

#include <tovel/GL/Canvas.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/RenderPass.h>
#include <tovel/GL/StateCacheCalls.h>

#include <kesh/Log.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace tovel::GL {

namespace {

// Indexed by GLCallKind, so the order must follow the enum. The assertion below catches a missing
// name but not two that are swapped.
constexpr const char* kCallKindNames[] = {
    "enable", "disable", "cull face", "blend function", "polygon mode", "line width",
    "depth mask", "depth function", "color mask", "color", "material", "program",
    "active texture", "bind texture", "texture environment", "texture parameter",
    "texture generation", "uniform", "attribute stack", "matrix", "draw", "scissor", "buffer", "clear",
};
static_assert(std::size(kCallKindNames) == unsigned(GLCallKind::COUNT));

// The texture target each GLSL sampler type reads; other sampler types
// match no texture. These are also every target a unit may have enabled:
// a full layer application turns them all off before enabling the one its
// texture needs.
struct SamplerTarget {
  GLenum samplerType;
  GLenum target;
};
constexpr SamplerTarget kSamplerTargets[] = {
    {GL_SAMPLER_1D, GL_TEXTURE_1D},
    {GL_SAMPLER_2D, GL_TEXTURE_2D},
    {GL_SAMPLER_3D, GL_TEXTURE_3D},
};

// The filter a texture without mipmaps samples with instead of a mipmap
// filter: sampling mipmaps that do not exist leaves the texture incomplete.
struct FilterReduction {
  GLenum mipmapFilter;
  GLenum plainFilter;
};
constexpr FilterReduction kFilterReductions[] = {
    {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
    {GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
    {GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
    {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
};

// Pairs a GL material name with the RenderState member holding its colour, so that the full and
// the incremental path walk the same table.
struct MaterialColor {
  GLenum name;
  kesh::ColorRGBA RenderState::*color;
};
constexpr MaterialColor kMaterialColors[] = {
    {GL_AMBIENT, &RenderState::ambientColor},
    {GL_DIFFUSE, &RenderState::diffuseColor},
    {GL_SPECULAR, &RenderState::specularColor},
};

// Equals no real unit index, so the next activate() cannot mistake its unit for the active one.
constexpr unsigned kUnknownUnit = ~0u;

// The result is used as an array of components, so ColorRGBA must keep them one after another,
// starting with r.
const float* rgba(const kesh::ColorRGBA& color) {
  return &color.r;
}

// For a texture without mipmaps, GL_LINEAR_MIPMAP_LINEAR becomes GL_LINEAR. A filter that is not
// in the table, such as GL_LINEAR itself, passes through unchanged.
GLenum usableMinFilter(GLenum filter, const Texture& texture) {
  if (texture.getFlags() & Texture::MIPMAPPED)
    return filter;
  for (const FilterReduction& reduction : kFilterReductions)
    if (reduction.mipmapFilter == filter)
      return reduction.plainFilter;
  return filter;
}

// Factors ONE and ZERO give source * 1 + destination * 0, which is the plain source colour, so
// GL_BLEND can stay off for them.
bool isBlending(const RenderState& state) {
  return !(state.srcFactor == BlendFactor::ONE && state.dstFactor == BlendFactor::ZERO);
}

bool hasGLSL() {
  return Context::hasGLSLPrograms() && Context::hasShaderObjects();
}

}  // namespace

// Keeps one record and one default layer per texture unit; the default layers stand in for units
// that a pass leaves unused. Nothing has been sent yet, so everything starts out as unknown.
StateCache::StateCache(const Context& context) : context(context), activeUnit(kUnknownUnit) {
  const unsigned count = context.getLimits().textureUnits;
  for (unsigned unit = 0; unit < count; unit++) {
    defaultLayers.emplace_back(unit);
    units.push_back(UnitState{defaultLayers.back(), 0});
  }
  invalidate();
}

// Lets go of the textures and programs last applied; the context deletes
// the cache before it closes its window.
StateCache::~StateCache() = default;

void StateCache::setViewport(const PixelBox& box) {
  if (viewportKnown && box == viewport)
    return;
  counted::viewport(box.x, box.y, box.width, box.height);
  viewport = box;
  viewportKnown = true;
}

void StateCache::setScissor(bool enabled, const PixelBox& box) {
  // A box under a test that is off changes nothing drawn; it is sent
  // when the test goes on.
  if (enabled && !(scissorKnown && box == scissor)) {
    counted::scissor(box.x, box.y, box.width, box.height);
    scissor = box;
    scissorKnown = true;
  }
  // scissorTest is -1 while unknown, which matches neither 0 nor 1, so the first call after
  // invalidate() always sends the switch.
  if (scissorTest != int(enabled)) {
    counted::enable(GL_SCISSOR_TEST, enabled);
    scissorTest = int(enabled);
  }
}

void StateCache::clearColor(const kesh::ColorRGBA& color) {
  // glClear obeys the colour mask, so the mask must be on while clearing. With the state unknown
  // there is no recorded mask to put back, hence the attribute stack.
  if (applied.dirty) {
    // The attribute stack puts back the mask and the clear value it saved.
    counted::pushAttributes(GL_COLOR_BUFFER_BIT);
    counted::colorMask(true);
    counted::clearColor(color);
    counted::clear(GL_COLOR_BUFFER_BIT);
    counted::popAttributes();
    // The pop brought back a clear value that the cache never saw, so the next clear has to send
    // its own.
    clearColorKnown = false;
    return;
  }
  if (!clearColorKnown || !(color == clearValue)) {
    counted::clearColor(color);
    clearValue = color;
    clearColorKnown = true;
  }
  // Here the record is valid: the mask is opened only if it is closed, and closed again after the
  // clear, so that GL still agrees with applied.colorWriting.
  if (!applied.colorWriting)
    counted::colorMask(true);
  counted::clear(GL_COLOR_BUFFER_BIT);
  if (!applied.colorWriting)
    counted::colorMask(false);
}

// Works like clearColor() with the depth mask. The clear depth is 1.0 on every path, so a flag is
// enough and no value needs remembering.
void StateCache::clearDepth() {
  if (applied.dirty) {
    counted::pushAttributes(GL_DEPTH_BUFFER_BIT);
    counted::depthMask(true);
    counted::clearDepth(1.0);
    counted::clear(GL_DEPTH_BUFFER_BIT);
    counted::popAttributes();
    clearDepthKnown = false;
    return;
  }
  if (!clearDepthKnown) {
    counted::clearDepth(1.0);
    clearDepthKnown = true;
  }
  if (!applied.depthWriting)
    counted::depthMask(true);
  counted::clear(GL_DEPTH_BUFFER_BIT);
  if (!applied.depthWriting)
    counted::depthMask(false);
}

// Marks each remembered value so that its next comparison fails: lineWidth becomes -1, for
// instance, while physicalLineWidth() never returns less than 1. The target noted for a unit can
// stay, because applyLayerFully() turns off every target without consulting it. Call counts are
// kept.
void StateCache::invalidate() {
  clearColorKnown = false;
  clearDepthKnown = false;
  clientArraysOwner = nullptr;
  viewportKnown = false;
  scissorKnown = false;
  scissorTest = -1;
  applied.dirty = true;
  lineWidth = -1.f;
  activeUnit = kUnknownUnit;
  for (UnitState& unit : units)
    unit.layer.dirty = true;
}

// Sums the counts of all kinds for the current context; 0 when there is none.
std::uint64_t StateCache::getCallCount() {
  const Context* current = Context::get();
  if (!current)
    return 0;
  std::uint64_t total = 0;
  for (std::uint64_t n : current->getStateCache().callCounts)
    total += n;
  return total;
}

std::uint64_t StateCache::getCallCount(GLCallKind kind) {
  const Context* current = Context::get();
  // COUNT and anything past it would index outside the array, so they yield 0 as a missing context
  // does.
  if (!current || kind >= GLCallKind::COUNT)
    return 0;
  return current->getStateCache().callCounts[unsigned(kind)];
}

void StateCache::resetCallCounts() {
  if (Context* current = Context::get())
    std::fill(std::begin(current->getStateCache().callCounts), std::end(current->getStateCache().callCounts), 0);
}

const char* StateCache::getCallKindName(GLCallKind kind) {
  return kind < GLCallKind::COUNT ? kCallKindNames[unsigned(kind)] : "";
}

void StateCache::activate(unsigned unit) {
  if (activeUnit == unit)
    return;
  // Without multitexture no call is made, but the unit is still recorded, so callers need not tell
  // the two cases apart.
  if (Context::hasMultitexture())
    counted::activeTexture(unit);
  activeUnit = unit;
}

// Line widths are a percentage of the height drawn to: 0.5 on a canvas 600 pixels high gives 3
// pixels, while 0.1 gives 0.6 and is raised to 1. Without a current canvas the context's height
// counts.
float StateCache::physicalLineWidth(float width) const {
  const Canvas* canvas = Canvas::getCurrent();
  const unsigned height = canvas ? canvas->getPhysicalHeight() : context.getHeight();
  // OpenGL refuses widths of 0 and below; aliased lines are at least one
  // pixel wide anyway.
  return std::max(width * float(height) / 100.f, 1.f);
}

void StateCache::apply(RenderPass& pass) {
  if (applied.dirty)
    applyStateFully(pass.state);
  else
    applyStateChanges(pass.state);

  // A pass may hold more layers than there are units; the surplus is left out without a message.
  const std::size_t unitCount = defaultLayers.size();
  const std::size_t used = std::min(pass.layers.size(), unitCount);
  // Each layer goes to the unit it names, while the default layers below are picked by index. The
  // two fit together only if layer i of a pass names unit i. With 4 units and 2 layers, the
  // defaults then reset units 2 and 3, so no texture of an earlier pass stays enabled there.
  for (std::size_t i = 0; i < used; i++)
    applyLayer(pass.layers[i]);
  for (std::size_t i = used; i < unitCount; i++)
    applyLayer(defaultLayers[i]);
  pass.state.dirty = false;
}

// Sends the state without comparing, as GL may hold anything. The copy taken first is corrected
// below wherever GL ends up with something other than what the pass asked for: the depth function
// and the program.
void StateCache::applyStateFully(const RenderState& state) {
  applied = state;

  if (state.cullMode != CullMode::NONE) {
    counted::enable(GL_CULL_FACE);
    counted::cullFace(toGL(state.cullMode));
  } else {
    counted::disable(GL_CULL_FACE);
  }
  counted::enable(GL_LIGHTING, state.lighting);
  counted::enable(GL_BLEND, isBlending(state));
  counted::blendFunction(toGL(state.srcFactor), toGL(state.dstFactor));
  counted::polygonMode(toGL(state.polygonMode));
  lineWidth = physicalLineWidth(state.lineWidth);
  counted::lineWidth(lineWidth);

  counted::depthMask(state.depthWriting);
  // Follows the GL_DEPTH_TEST switch, not the pass's wish to test: it is also on for a pass that
  // only writes depth.
  depthTest = state.depthTesting || state.depthWriting;
  counted::enable(GL_DEPTH_TEST, depthTest);
  // Records the function really sent. A pass that writes without testing is noted as ALWAYS, so
  // applyStateChanges() compares against what GL has.
  applied.depthFunction =
      state.depthWriting && !state.depthTesting ? CompareFunction::ALWAYS : state.depthFunction;
  counted::depthFunction(toGL(applied.depthFunction));

  counted::colorMask(state.colorWriting);
  counted::color(rgba(state.defaultColor));
  for (const MaterialColor& material : kMaterialColors)
    counted::material(material.name, rgba(state.*material.color));
  counted::shininess(state.shininess);
  applyProgram(state, true);
  applied.dirty = false;
}

void StateCache::applyStateChanges(const RenderState& state) {

  if (state.cullMode != applied.cullMode) {
    // The switch changes only when going to or from NONE; from one culled face to the other, the
    // face alone is sent.
    if (state.cullMode == CullMode::NONE || applied.cullMode == CullMode::NONE)
      counted::enable(GL_CULL_FACE, state.cullMode != CullMode::NONE);
    // NONE leaves GL's face as it was. That does no harm, because leaving NONE always counts as a
    // change and sends the face again.
    if (state.cullMode != CullMode::NONE)
      counted::cullFace(toGL(state.cullMode));
    applied.cullMode = state.cullMode;
  }

  if (state.lighting != applied.lighting) {
    counted::enable(GL_LIGHTING, state.lighting);
    applied.lighting = state.lighting;
  }

  if (state.srcFactor != applied.srcFactor || state.dstFactor != applied.dstFactor) {
    const bool wasBlending = isBlending(applied);
    const bool blending = isBlending(state);
    if (blending != wasBlending)
      counted::enable(GL_BLEND, blending);
    // With blending off the new factors are not sent, though they are recorded below as ONE and
    // ZERO. Any state that blends differs from that pair, so its factors are sent before they
    // matter.
    if (blending)
      counted::blendFunction(toGL(state.srcFactor), toGL(state.dstFactor));
    applied.srcFactor = state.srcFactor;
    applied.dstFactor = state.dstFactor;
  }

  if (state.polygonMode != applied.polygonMode) {
    counted::polygonMode(toGL(state.polygonMode));
    applied.polygonMode = state.polygonMode;
  }

  // Compared in pixels rather than as the pass's width, since the same width yields another number
  // of pixels when the canvas height changes.
  const float width = physicalLineWidth(state.lineWidth);
  if (width != lineWidth) {
    counted::lineWidth(width);
    lineWidth = width;
  }
  applied.lineWidth = state.lineWidth;

  // Writing without testing still needs the depth test enabled (GL writes
  // depth only then), with a function that lets everything through.
  if (state.depthTesting || state.depthWriting) {
    if (state.depthWriting != applied.depthWriting) {
      counted::depthMask(state.depthWriting);
      applied.depthWriting = state.depthWriting;
    }
    const CompareFunction function = state.depthTesting ? state.depthFunction : CompareFunction::ALWAYS;
    if (function != applied.depthFunction) {
      counted::depthFunction(toGL(function));
      applied.depthFunction = function;
    }
    if (!depthTest) {
      counted::enable(GL_DEPTH_TEST);
      depthTest = true;
    }
  } else if (depthTest) {
    // With the test off GL writes no depth, so the mask and the function can wait. Their records
    // stay untouched too, which keeps applied.depthWriting equal to the real mask that
    // clearDepth() relies on.
    counted::disable(GL_DEPTH_TEST);
    depthTest = false;
  }
  applied.depthTesting = state.depthTesting;

  if (state.colorWriting != applied.colorWriting) {
    counted::colorMask(state.colorWriting);
    applied.colorWriting = state.colorWriting;
  }

  // Unlit passes send no material values. The record keeps what GL still holds, so a change made
  // in the meantime is found and sent by the next lit pass.
  if (state.lighting) {
    for (const MaterialColor& material : kMaterialColors) {
      if (state.*material.color != applied.*material.color) {
        counted::material(material.name, rgba(state.*material.color));
        applied.*material.color = state.*material.color;
      }
    }
    if (state.shininess != applied.shininess) {
      counted::shininess(state.shininess);
      applied.shininess = state.shininess;
    }
  } else {
    // Immediate-mode drawing changes the current colour between passes,
    // so it is sent every time.
    counted::color(rgba(state.defaultColor));
    applied.defaultColor = state.defaultColor;
  }
  applied.alphaFunction = state.alphaFunction;

  applyProgram(state, false);
}

void StateCache::applyProgram(const RenderState& state, bool force) {
  if (!hasGLSL())
    return;
  // Taken before apply() or useFixedFunction() can change it; the comparison at the end needs the
  // old variant.
  ProgramVariant* before = ShaderProgram::getCurrentVariant();
  programFailed = false;
  if (state.program) {
    // Always applied: the variant depends on the lights bound now.
    if (state.program->apply()) {
      applied.program = state.program;
    } else {
      // Draw without it rather than with whatever program was in use.
      // The program logged why, once (RenderPassGL.failedVariantLogsOnceAndDrawsWithoutIt).
      programFailed = true;
      // A failed apply() leaves the previous program in use, so it has to be switched off here.
      // When forced, this happens even without a current variant.
      if (force || ShaderProgram::getCurrentVariant())
        ShaderProgram::useFixedFunction();
      applied.program = nullptr;
    }
  } else {
    if (force || before)
      ShaderProgram::useFixedFunction();
    applied.program = nullptr;
  }
  // The switch itself is made by ShaderProgram, so it is counted here: once if the variant changed
  // or the call was forced, and not at all if the same variant stayed in use.
  if (force || ShaderProgram::getCurrentVariant() != before)
    counted::count(GLCallKind::PROGRAM);
}

// Brings one texture unit in line with a layer, sending only the differences unless the unit's
// record is unknown. unit.target is the texture target enabled on the unit, or 0 for none.
void StateCache::applyLayer(TextureLayer& layer) {
  const unsigned u = layer.unit;
  if (u >= units.size()) {
    kesh::Log::error("Cannot apply texture layer to non-existent texture unit");
    return;
  }
  UnitState& unit = units[u];
  if (unit.layer.dirty) {
    applyLayerFully(layer);
    return;
  }

  Texture* texture = layer.texture.get();
  if (!texture) {
    if (unit.target) {
      activate(u);
      counted::disable(unit.target);
      unit.target = 0;
    }
    // Only the target was disabled; the environment values stay in GL and in the record. Clearing
    // the texture here lets go of it and makes the next one bind again, even if it is the same.
    unit.layer.texture = nullptr;
    if (!layer.samplerName.empty())
      kesh::Log::error("Texture layer %u with no texture bound to GLSL sampler uniform %s", u,
                       layer.samplerName.c_str());
    layer.dirty = false;
    return;
  }

  const GLenum target = texture->getTarget();
  if (target != unit.target) {
    activate(u);
    // Fixed function samples the enabled target of highest dimension, so a 3D target left on would
    // hide a 2D texture enabled after it.
    if (unit.target)
      counted::disable(unit.target);
    counted::enable(target);
    unit.target = target;
  }
  if (texture != unit.layer.texture.get()) {
    activate(u);
    counted::bindTexture(target, texture->getTextureName());
    unit.layer.texture = texture;
  }
  if (layer.combineMode != unit.layer.combineMode) {
    activate(u);
    counted::textureEnvironmentMode(layer.combineMode);
    unit.layer.combineMode = layer.combineMode;
  }
  if (layer.combineColor != unit.layer.combineColor) {
    activate(u);
    counted::textureEnvironmentColor(rgba(layer.combineColor));
    unit.layer.combineColor = layer.combineColor;
  }
  applySampling(layer, *texture, false);
  if (layer.sphereMapped != unit.layer.sphereMapped) {
    activate(u);
    counted::enable(GL_TEXTURE_GEN_S, layer.sphereMapped);
    counted::enable(GL_TEXTURE_GEN_T, layer.sphereMapped);
    if (layer.sphereMapped) {
      counted::sphereMapGeneration(GL_S);
      counted::sphereMapGeneration(GL_T);
    }
    unit.layer.sphereMapped = layer.sphereMapped;
  }
  // Done on every application, even when the layer did not change: the uniform belongs to the
  // variant, and another variant may be in use since the last pass.
  if (!layer.samplerName.empty())
    bindSampler(u, layer.samplerName, *texture);
  layer.dirty = false;
}

// Expects a unit index that applyLayer() has checked. Sets up the whole unit and clears the
// record's dirty flag, so that later layers are compared with it.
void StateCache::applyLayerFully(TextureLayer& layer) {
  const unsigned u = layer.unit;
  UnitState& unit = units[u];
  activate(u);
  unit.layer = layer;
  unit.layer.dirty = false;

  for (const SamplerTarget& entry : kSamplerTargets)
    counted::disable(entry.target);
  // All targets are off now, and this stays true if the layer has no texture.
  unit.target = 0;
  counted::enable(GL_TEXTURE_GEN_S, layer.sphereMapped);
  counted::enable(GL_TEXTURE_GEN_T, layer.sphereMapped);
  counted::sphereMapGeneration(GL_S);
  counted::sphereMapGeneration(GL_T);
  counted::textureEnvironmentMode(layer.combineMode);
  counted::textureEnvironmentColor(rgba(layer.combineColor));

  Texture* texture = layer.texture.get();
  if (!texture) {
    if (!layer.samplerName.empty())
      kesh::Log::error("Texture layer %u with no texture bound to GLSL sampler uniform %s", u,
                       layer.samplerName.c_str());
    layer.dirty = false;
    return;
  }
  counted::enable(texture->getTarget());
  counted::bindTexture(texture->getTarget(), texture->getTextureName());
  unit.target = texture->getTarget();
  // Forced, so the values the texture remembers are sent again and not taken as proof of what GL
  // holds.
  applySampling(layer, *texture, true);
  if (!layer.samplerName.empty())
    bindSampler(u, layer.samplerName, *texture);
  layer.dirty = false;
}

// Sampling values live in the texture object, not in the unit: they are
// compared with what the texture remembers, whichever unit set them.
void StateCache::applySampling(const TextureLayer& layer, Texture& texture, bool force) {
  const GLenum target = texture.getTarget();
  const unsigned u = layer.unit;
  if (force || layer.addressMode != texture.getAddressMode()) {
    // Texture parameters go to the texture bound on the active unit. Both callers have bound this
    // one to unit u by now, but that unit need not be active if the binding was already in place.
    activate(u);
    counted::textureParameter(target, GL_TEXTURE_WRAP_S, layer.addressMode);
    counted::textureParameter(target, GL_TEXTURE_WRAP_T, layer.addressMode);
    texture.setAddressMode(layer.addressMode);
  }
  // The reduced filter is the one compared and remembered. Comparing the requested mipmap filter
  // would find a difference on every pass for a texture without mipmaps.
  const GLenum minFilter = usableMinFilter(layer.minFilter, texture);
  if (force || minFilter != texture.getMinFilter()) {
    activate(u);
    counted::textureParameter(target, GL_TEXTURE_MIN_FILTER, minFilter);
    texture.setMinFilter(minFilter);
  }
  if (force || layer.magFilter != texture.getMagFilter()) {
    activate(u);
    counted::textureParameter(target, GL_TEXTURE_MAG_FILTER, layer.magFilter);
    texture.setMagFilter(layer.magFilter);
  }
}

void StateCache::bindSampler(unsigned unit, const std::string& samplerName, const Texture& texture) {
  ProgramVariant* variant = ShaderProgram::getCurrentVariant();
  // The pass is being drawn without its program, whose failure apply() reports itself, so an error
  // per layer would add nothing.
  if (!variant && programFailed)
    return;
  if (!variant) {
    kesh::Log::error("Cannot bind texture layer %u to GLSL sampler uniform %s without a current permutation",
                     unit, samplerName.c_str());
    return;
  }
  Uniform* uniform = variant->findUniform(samplerName);
  if (!uniform) {
    kesh::Log::error("Texture layer %u bound to non-existent GLSL sampler uniform %s", unit,
                     samplerName.c_str());
    return;
  }
  // Stays 0 when the uniform's type is not in the table, for example a float. No texture target is
  // 0, so this ends in the warning below.
  GLenum target = 0;
  for (const SamplerTarget& entry : kSamplerTargets)
    if (entry.samplerType == uniform->getType())
      target = entry.target;
  if (target != texture.getTarget()) {
    kesh::Log::warning("Type mismatch between texture %s and GLSL sampler uniform %s for texture layer %u",
                       texture.getName().c_str(), samplerName.c_str(), unit);
    return;
  }
  counted::count(GLCallKind::UNIFORM);
  // The sampler takes the unit's number, not the texture's name. setValue() needs the uniform's
  // variant to be in use, which holds because it came from getCurrentVariant().
  uniform->setValue(int(unit));
}

}  // namespace tovel::GL
