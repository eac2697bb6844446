#pragma once

#include <tovel/GL/RenderState.h>
#include <tovel/GL/TextureLayer.h>

#include <deque>
#include <string>

namespace tovel::GL {

// The complete GL state for drawing something: the fixed-function state,
// an optional GLSL program and one texture layer per texture unit from 0
// up. A plain value: styles, meshes, effects and the immediate renderer
// own passes, and a pass holds references to its program and textures.
//
//   RenderPass pass;
//   pass.setSrcFactor(BlendFactor::SRC_ALPHA);
//   pass.setDstFactor(BlendFactor::ONE_MINUS_SRC_ALPHA);
//   pass.createTextureLayer().setTexture(texture);
//   pass.apply();  // sends only what differs from the last applied pass
//   ... draw ...
class RenderPass {
public:
  explicit RenderPass(const std::string& name = std::string());

  // Brings OpenGL into this pass's state through the context's cache:
  // only fields that differ from the last applied pass are sent, except
  // the current colour (always sent with lighting off, because drawing
  // changes it) and the named sampler uniforms. Units past the pass's
  // layers are switched off. Never fails; problems are logged.
  void apply();

  // True when every layer's unit exists on the context.
  bool isCompatible() const;

  // Appends a default layer for the next unit. References to layers stay
  // valid while the pass lives.
  TextureLayer& createTextureLayer();
  TextureLayer& getTextureLayer(unsigned index) { return layers[index]; }
  const TextureLayer& getTextureLayer(unsigned index) const { return layers[index]; }
  unsigned getTextureLayerCount() const { return unsigned(layers.size()); }

  const std::string& getName() const { return name; }
  const RenderState& getState() const { return state; }
  bool isDirty() const { return state.dirty; }

  bool isLit() const { return state.lighting; }
  bool isDepthTesting() const { return state.depthTesting; }
  bool isDepthWriting() const { return state.depthWriting; }
  bool isColorWriting() const { return state.colorWriting; }
  float getLineWidth() const { return state.lineWidth; }
  CullMode getCullMode() const { return state.cullMode; }
  PolygonMode getPolygonMode() const { return state.polygonMode; }
  BlendFactor getSrcFactor() const { return state.srcFactor; }
  BlendFactor getDstFactor() const { return state.dstFactor; }
  CompareFunction getDepthFunction() const { return state.depthFunction; }
  CompareFunction getAlphaFunction() const { return state.alphaFunction; }
  float getShininess() const { return state.shininess; }
  const kesh::ColorRGBA& getDefaultColor() const { return state.defaultColor; }
  const kesh::ColorRGBA& getAmbientColor() const { return state.ambientColor; }
  const kesh::ColorRGBA& getDiffuseColor() const { return state.diffuseColor; }
  const kesh::ColorRGBA& getSpecularColor() const { return state.specularColor; }
  ShaderProgram* getProgram() const { return state.program.get(); }

  // Each setter stores the value and marks the pass dirty.
  void setLit(bool enabled);
  void setDepthTesting(bool enabled);
  void setDepthWriting(bool enabled);
  void setColorWriting(bool enabled);
  // Hundredths of the canvas height: 1 on a 480-pixel canvas is 4.8 pixels.
  void setLineWidth(float width);
  void setCullMode(CullMode mode);
  void setPolygonMode(PolygonMode mode);
  void setSrcFactor(BlendFactor factor);
  void setDstFactor(BlendFactor factor);
  void setDepthFunction(CompareFunction function);
  void setAlphaFunction(CompareFunction function);
  void setShininess(float value);
  void setDefaultColor(const kesh::ColorRGBA& color);
  void setAmbientColor(const kesh::ColorRGBA& color);
  void setDiffuseColor(const kesh::ColorRGBA& color);
  void setSpecularColor(const kesh::ColorRGBA& color);
  // Takes a reference and releases the previous program; null means
  // fixed function. A pass whose program has no variant for the lights
  // bound (it failed to build; the program logged why, once) draws with
  // fixed function.
  void setProgram(ShaderProgram* program);

private:
  friend class StateCache;

  std::deque<TextureLayer> layers;
  RenderState state;
  std::string name;
};

}  // namespace tovel::GL
