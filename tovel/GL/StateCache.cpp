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

namespace counted {
std::uint64_t callCounts[unsigned(GLCallKind::COUNT)] = {};
}

namespace {

constexpr const char* kCallKindNames[] = {
    "enable", "disable", "cull face", "blend function", "polygon mode", "line width",
    "depth mask", "depth function", "color mask", "color", "material", "program",
    "active texture", "bind texture", "texture environment", "texture parameter",
    "texture generation", "uniform", "attribute stack", "matrix", "draw",
};
static_assert(std::size(kCallKindNames) == unsigned(GLCallKind::COUNT));

// Every target a unit may have enabled; a full layer application turns
// them all off before enabling the one its texture needs.
constexpr GLenum kTextureTargets[] = {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D};
static_assert(std::size(kTextureTargets) == 3);

// The texture target each GLSL sampler type reads; other sampler types
// match no texture.
struct SamplerTarget {
  GLenum samplerType;
  GLenum target;
};
constexpr SamplerTarget kSamplerTargets[] = {
    {GL_SAMPLER_1D, GL_TEXTURE_1D},
    {GL_SAMPLER_2D, GL_TEXTURE_2D},
    {GL_SAMPLER_3D, GL_TEXTURE_3D},
};
static_assert(std::size(kSamplerTargets) == 3);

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
static_assert(std::size(kFilterReductions) == 4);

struct MaterialColor {
  GLenum name;
  kesh::ColorRGBA RenderState::*color;
};
constexpr MaterialColor kMaterialColors[] = {
    {GL_AMBIENT, &RenderState::ambientColor},
    {GL_DIFFUSE, &RenderState::diffuseColor},
    {GL_SPECULAR, &RenderState::specularColor},
};
static_assert(std::size(kMaterialColors) == 3);

constexpr unsigned kUnknownUnit = ~0u;

struct UnitState {
  // The layer data last applied to the unit; dirty until the first full
  // application since the context was made or the cache invalidated.
  TextureLayer layer;
  // The target enabled on the unit; 0 for none.
  GLenum target = 0;
};

struct Caches {
  // What OpenGL holds, as far as passes set it. depthWriting is the depth
  // mask and depthFunction the function actually sent (GL_ALWAYS while a
  // pass writes without testing); depthTest is GL_DEPTH_TEST itself.
  RenderState applied;
  bool depthTest = false;
  // The GL line width last sent, in pixels; the same pass value gives a
  // different width on a canvas of another height.
  float lineWidth = -1.f;
  std::vector<TextureLayer> defaultLayers;
  std::vector<UnitState> units;
  unsigned activeUnit = kUnknownUnit;
  // The pass being applied has a program that could not be applied: it
  // draws with fixed function, and its samplers have nothing to bind to.
  bool programFailed = false;
  bool connected = false;
};

// Never destroyed: passes and textures may outlive static destruction order.
Caches& caches() {
  static Caches* instance = new Caches();
  return *instance;
}

const float* rgba(const kesh::ColorRGBA& color) {
  return &color.r;
}

void activate(unsigned unit) {
  Caches& c = caches();
  if (c.activeUnit == unit)
    return;
  if (Context::hasMultitexture())
    counted::activeTexture(unit);
  c.activeUnit = unit;
}

float physicalLineWidth(float lineWidth) {
  const Canvas* canvas = Canvas::getCurrent();
  const unsigned height = canvas ? canvas->getPhysicalHeight() : Context::get()->getHeight();
  // OpenGL refuses widths of 0 and below; aliased lines are at least one
  // pixel wide anyway.
  return std::max(lineWidth * float(height) / 100.f, 1.f);
}

GLenum usableMinFilter(GLenum filter, const Texture& texture) {
  if (texture.getFlags() & Texture::MIPMAPPED)
    return filter;
  for (const FilterReduction& reduction : kFilterReductions)
    if (reduction.mipmapFilter == filter)
      return reduction.plainFilter;
  return filter;
}

bool hasGLSL() {
  return Context::hasGLSLPrograms() && Context::hasShaderObjects();
}

}  // namespace

void StateCache::invalidate() {
  Caches& c = caches();
  c.applied.dirty = true;
  c.lineWidth = -1.f;
  c.activeUnit = kUnknownUnit;
  for (UnitState& unit : c.units)
    unit.layer.dirty = true;
}

std::uint64_t StateCache::getCallCount() {
  std::uint64_t total = 0;
  for (std::uint64_t n : counted::callCounts)
    total += n;
  return total;
}

std::uint64_t StateCache::getCallCount(GLCallKind kind) {
  return kind < GLCallKind::COUNT ? counted::callCounts[unsigned(kind)] : 0;
}

void StateCache::resetCallCounts() {
  std::fill(std::begin(counted::callCounts), std::end(counted::callCounts), 0);
}

const char* StateCache::getCallKindName(GLCallKind kind) {
  return kind < GLCallKind::COUNT ? kCallKindNames[unsigned(kind)] : "";
}

void StateCache::connectToContext() {
  Caches& c = caches();
  if (c.connected)
    return;
  c.connected = true;
  Context::getCreateSignal().connect(&StateCache::onContextCreated);
  Context::getDestroySignal().connect(&StateCache::onContextDestroyed);
}

void StateCache::prepareDefaultLayers() {
  connectToContext();
  Caches& c = caches();
  // Without a context the layers wait for the first application; asking
  // for the unit count now would only log an error.
  if (!c.defaultLayers.empty() || !Context::get())
    return;
  const unsigned count = Context::getTextureUnitCount();
  for (unsigned unit = 0; unit < count; unit++)
    c.defaultLayers.emplace_back(unit);
}

void StateCache::onContextCreated() {
  // A new context starts from GL's defaults, whatever the cache says.
  Caches& c = caches();
  c.applied = RenderState();
  c.defaultLayers.clear();
  c.units.clear();
  invalidate();
  prepareDefaultLayers();
}

void StateCache::onContextDestroyed() {
  // The references go while the context is still current, so textures
  // and programs held only here delete their GL objects in time.
  Caches& c = caches();
  c.applied = RenderState();
  c.defaultLayers.clear();
  c.units.clear();
  invalidate();
}

void StateCache::apply(RenderPass& pass) {
  if (!Context::get()) {
    kesh::Log::error("Cannot apply render pass without OpenGL context");
    return;
  }
  prepareDefaultLayers();
  Caches& c = caches();
  if (c.units.size() != c.defaultLayers.size()) {
    c.units.clear();
    for (const TextureLayer& layer : c.defaultLayers)
      c.units.push_back(UnitState{layer, 0});
    c.activeUnit = kUnknownUnit;
  }

  if (c.applied.dirty)
    applyStateFully(pass.state);
  else
    applyStateChanges(pass.state);

  const std::size_t unitCount = c.defaultLayers.size();
  const std::size_t used = std::min(pass.layers.size(), unitCount);
  for (std::size_t i = 0; i < used; i++)
    applyLayer(pass.layers[i]);
  for (std::size_t i = used; i < unitCount; i++)
    applyLayer(c.defaultLayers[i]);
  pass.state.dirty = false;
}

void StateCache::applyStateFully(const RenderState& state) {
  Caches& c = caches();
  c.applied = state;

  if (state.cullMode) {
    counted::enable(GL_CULL_FACE);
    counted::cullFace(state.cullMode);
  } else {
    counted::disable(GL_CULL_FACE);
  }
  counted::enable(GL_LIGHTING, state.lighting);
  counted::enable(GL_BLEND, !(state.srcFactor == GL_ONE && state.dstFactor == GL_ZERO));
  counted::blendFunction(state.srcFactor, state.dstFactor);
  counted::polygonMode(state.polygonMode);
  c.lineWidth = physicalLineWidth(state.lineWidth);
  counted::lineWidth(c.lineWidth);

  counted::depthMask(state.depthWriting);
  c.depthTest = state.depthTesting || state.depthWriting;
  counted::enable(GL_DEPTH_TEST, c.depthTest);
  c.applied.depthFunction =
      state.depthWriting && !state.depthTesting ? GL_ALWAYS : state.depthFunction;
  counted::depthFunction(c.applied.depthFunction);

  counted::colorMask(state.colorWriting);
  counted::color(rgba(state.defaultColor));
  for (const MaterialColor& material : kMaterialColors)
    counted::material(material.name, rgba(state.*material.color));
  counted::shininess(state.shininess);
  applyProgram(state, true);
  c.applied.dirty = false;
}

void StateCache::applyStateChanges(const RenderState& state) {
  Caches& c = caches();
  RenderState& applied = c.applied;

  if (state.cullMode != applied.cullMode) {
    if (!state.cullMode || !applied.cullMode)
      counted::enable(GL_CULL_FACE, state.cullMode != 0);
    if (state.cullMode)
      counted::cullFace(state.cullMode);
    applied.cullMode = state.cullMode;
  }

  if (state.lighting != applied.lighting) {
    counted::enable(GL_LIGHTING, state.lighting);
    applied.lighting = state.lighting;
  }

  if (state.srcFactor != applied.srcFactor || state.dstFactor != applied.dstFactor) {
    const bool wasBlending = !(applied.srcFactor == GL_ONE && applied.dstFactor == GL_ZERO);
    const bool blending = !(state.srcFactor == GL_ONE && state.dstFactor == GL_ZERO);
    if (blending != wasBlending)
      counted::enable(GL_BLEND, blending);
    if (blending)
      counted::blendFunction(state.srcFactor, state.dstFactor);
    applied.srcFactor = state.srcFactor;
    applied.dstFactor = state.dstFactor;
  }

  if (state.polygonMode != applied.polygonMode) {
    counted::polygonMode(state.polygonMode);
    applied.polygonMode = state.polygonMode;
  }

  const float width = physicalLineWidth(state.lineWidth);
  if (width != c.lineWidth) {
    counted::lineWidth(width);
    c.lineWidth = width;
  }
  applied.lineWidth = state.lineWidth;

  // Writing without testing still needs the depth test enabled (GL writes
  // depth only then), with a function that lets everything through.
  if (state.depthTesting || state.depthWriting) {
    if (state.depthWriting != applied.depthWriting) {
      counted::depthMask(state.depthWriting);
      applied.depthWriting = state.depthWriting;
    }
    const unsigned function = state.depthTesting ? state.depthFunction : GL_ALWAYS;
    if (function != applied.depthFunction) {
      counted::depthFunction(function);
      applied.depthFunction = function;
    }
    if (!c.depthTest) {
      counted::enable(GL_DEPTH_TEST);
      c.depthTest = true;
    }
  } else if (c.depthTest) {
    counted::disable(GL_DEPTH_TEST);
    c.depthTest = false;
  }
  applied.depthTesting = state.depthTesting;

  if (state.colorWriting != applied.colorWriting) {
    counted::colorMask(state.colorWriting);
    applied.colorWriting = state.colorWriting;
  }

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
  Caches& c = caches();
  ProgramVariant* before = ShaderProgram::getCurrentVariant();
  c.programFailed = false;
  if (state.program) {
    // Always applied: the variant depends on the lights bound now.
    if (state.program->apply()) {
      c.applied.program = state.program;
    } else {
      // Draw without it rather than with whatever program was in use.
      // The program logged why, once (RenderPassGL.failedVariantLogsOnceAndDrawsWithoutIt).
      c.programFailed = true;
      if (force || ShaderProgram::getCurrentVariant())
        ShaderProgram::useFixedFunction();
      c.applied.program = nullptr;
    }
  } else {
    if (force || before)
      ShaderProgram::useFixedFunction();
    c.applied.program = nullptr;
  }
  if (force || ShaderProgram::getCurrentVariant() != before)
    counted::count(GLCallKind::PROGRAM);
}

void StateCache::applyLayer(TextureLayer& layer) {
  Caches& c = caches();
  const unsigned u = layer.unit;
  if (u >= c.units.size()) {
    kesh::Log::error("Cannot apply texture layer to non-existent texture unit");
    return;
  }
  UnitState& unit = c.units[u];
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
  if (!layer.samplerName.empty())
    bindSampler(u, layer.samplerName, *texture);
  layer.dirty = false;
}

void StateCache::applyLayerFully(TextureLayer& layer) {
  Caches& c = caches();
  const unsigned u = layer.unit;
  UnitState& unit = c.units[u];
  activate(u);
  unit.layer = layer;
  unit.layer.dirty = false;

  for (GLenum target : kTextureTargets)
    counted::disable(target);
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
    activate(u);
    counted::textureParameter(target, GL_TEXTURE_WRAP_S, layer.addressMode);
    counted::textureParameter(target, GL_TEXTURE_WRAP_T, layer.addressMode);
    texture.setAddressMode(layer.addressMode);
  }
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
  if (!variant && caches().programFailed)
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
  uniform->setValue(int(unit));
}

}  // namespace tovel::GL
