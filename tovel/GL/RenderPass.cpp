/*
 * Records a pass's choices in plain members and hands the whole pass to the current context's
 * state cache when it is applied. The setters touch only the stored state and make no OpenGL call,
 * so a pass can be configured with no context and changed repeatedly before apply() sends
 * anything.
 */
#include <tovel/GL/RenderPass.h>

#include <tovel/GL/Context.h>
#include <tovel/GL/StateCache.h>

#include <kesh/Log.h>

namespace tovel::GL {

RenderPass::RenderPass(const std::string& name) : name(name) {}

// Without a context the pass is left untouched, so it stays dirty and can be applied later.
void RenderPass::apply() {
  Context* context = Context::get();
  if (!context) {
    kesh::Log::error("Cannot apply render pass without OpenGL context");
    return;
  }
  context->getStateCache().apply(*this);
}

// Units count from 0, so with 4 units a layer on unit 3 fits and one on unit 4 does not. A pass
// without layers is compatible.
bool RenderPass::isCompatible() const {
  const unsigned units = Context::getTextureUnitCount();
  for (const TextureLayer& layer : layers)
    if (layer.getUnit() >= units)
      return false;
  return true;
}

TextureLayer& RenderPass::createTextureLayer() {
  // The size before the append becomes the new layer's unit: the third layer gets unit 2. A deque
  // keeps references to its elements valid when it grows at the end, which a vector would not.
  return layers.emplace_back(unsigned(layers.size()));
}

void RenderPass::setLit(bool enabled) {
  state.lighting = enabled;
  state.dirty = true;
}

void RenderPass::setDepthTesting(bool enabled) {
  state.depthTesting = enabled;
  state.dirty = true;
}

void RenderPass::setDepthWriting(bool enabled) {
  state.depthWriting = enabled;
  state.dirty = true;
}

void RenderPass::setColorWriting(bool enabled) {
  state.colorWriting = enabled;
  state.dirty = true;
}

void RenderPass::setLineWidth(float width) {
  state.lineWidth = width;
  state.dirty = true;
}

void RenderPass::setCullMode(CullMode mode) {
  state.cullMode = mode;
  state.dirty = true;
}

void RenderPass::setPolygonMode(PolygonMode mode) {
  state.polygonMode = mode;
  state.dirty = true;
}

// Blending depends on both factors: from the default (ONE, ZERO), changing only this one to
// SRC_ALPHA already turns it on, with ZERO as the destination.
void RenderPass::setSrcFactor(BlendFactor factor) {
  state.srcFactor = factor;
  state.dirty = true;
}

void RenderPass::setDstFactor(BlendFactor factor) {
  state.dstFactor = factor;
  state.dirty = true;
}

void RenderPass::setDepthFunction(CompareFunction function) {
  state.depthFunction = function;
  state.dirty = true;
}

void RenderPass::setAlphaFunction(CompareFunction function) {
  state.alphaFunction = function;
  state.dirty = true;
}

void RenderPass::setShininess(float value) {
  state.shininess = value;
  state.dirty = true;
}

void RenderPass::setDefaultColor(const kesh::ColorRGBA& color) {
  state.defaultColor = color;
  state.dirty = true;
}

void RenderPass::setAmbientColor(const kesh::ColorRGBA& color) {
  state.ambientColor = color;
  state.dirty = true;
}

void RenderPass::setDiffuseColor(const kesh::ColorRGBA& color) {
  state.diffuseColor = color;
  state.dirty = true;
}

void RenderPass::setSpecularColor(const kesh::ColorRGBA& color) {
  state.specularColor = color;
  state.dirty = true;
}

void RenderPass::setProgram(ShaderProgram* program) {
  state.program = program;
  state.dirty = true;
}

}  // namespace tovel::GL
