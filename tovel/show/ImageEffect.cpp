/*
 * Draws a texture over the whole canvas in one of two ways. update() reads the image and its grey
 * at the local time into the plain pass; render() then draws that pass as it is or, with a blend
 * mode, takes the texture from it and draws it through a second pass with its own program. So
 * update() must run before render() for the picture to match the time.
 */
#include <tovel/show/ImageEffect.h>

#include <tovel/GL/Renderer.h>
#include <tovel/GL/ShaderProgram.h>
#include <tovel/GL/StateCacheCalls.h>
#include <tovel/show/Blend.h>
#include <tovel/show/CanvasQuad.h>
#include <tovel/show/PassThroughProgram.h>

#include <kesh/Log.h>

namespace tovel::show {

using GL::Renderer;

namespace {

// Premultiplies the image by its alpha and by the opacity, which comes as
// the colour (o, o, o, o).
const char* const kBlendFragmentText =
    "uniform sampler2D image;\n"
    "void main() {\n"
    "  vec4 t = texture2D(image, gl_TexCoord[0].xy);\n"
    "  gl_FragColor = vec4(t.rgb * t.a, t.a) * gl_Color;\n"
    "}\n";
const char* const kBlendProgramName = "Image effect blend";

}  // namespace

ImageEffect::ImageEffect(EffectType& type, const std::string& name) : Effect(type, name) {}

bool ImageEffect::init() {
  // Refusing here makes createEffect() log its warning and return null.
  for (std::size_t i = 0; i < image.getKeyCount(); i++)
    if (!image.getKeyValue(i))
      return false;
  pass.setDefaultColor(kesh::ColorRGBA(1.f, 1.f, 1.f, 1.f));
  pass.setDepthTesting(false);
  pass.setDepthWriting(false);
  GL::TextureLayer& layer = pass.createTextureLayer();
  layer.setCombineMode(GL_MODULATE);
  layer.setMinFilter(GL_NEAREST);
  layer.setMagFilter(GL_NEAREST);
  blendPass.setDepthTesting(false);
  blendPass.setDepthWriting(false);
  GL::TextureLayer& blended = blendPass.createTextureLayer();
  blended.setMinFilter(GL_NEAREST);
  blended.setMagFilter(GL_NEAREST);
  blended.setSamplerName("image");
  return true;
}

bool ImageEffect::isPropertyListed(const Property& property) const {
  // A property with a driver but no keys is listed too.
  if (&property == &blend || &property == &opacity)
    return property.getKeyCount() > 0 || property.isDriven();
  return true;
}

void ImageEffect::update(double) {
  const float a = alpha.getValue(getElapsed());
  // The layer modulates by this colour: at Alpha 0.25 a texel of 0.8 comes out as 0.2.
  pass.setDefaultColor(kesh::ColorRGBA(a, a, a, 1.f));
  // An effect made directly rather than through its type has no layer.
  if (pass.getTextureLayerCount() > 0)
    pass.getTextureLayer(0).setTexture(image.getValue(getElapsed()));
}

void ImageEffect::render() {
  Renderer* renderer = Renderer::get();
  if (!renderer) {
    kesh::Log::error("Cannot render image effect without renderer");
    return;
  }
  bool known = true;
  const BlendMode mode = parseBlendMode(blend.getText(getElapsed()), known);
  // The last bad text is remembered, so one that stays is logged once, not every frame; after a
  // good text it counts as new again.
  if (!known && blendWarned != blend.getText(getElapsed()))
    kesh::Log::warning("Effect %s: Blend %s is not understood; none is used", getName().c_str(),
                       blend.getText(getElapsed()).c_str());
  blendWarned = known ? std::string() : blend.getText(getElapsed());
  // Without init() the blend pass has no layer either, so such an effect must not get past this
  // point.
  if (mode == BlendMode::NONE || pass.getTextureLayerCount() == 0) {
    const CanvasQuad quad(*renderer);
    pass.apply();
    quad.draw();
    return;
  }
  GL::Texture* texture = pass.getTextureLayer(0).getTexture();
  const float o = opacity.getValue(getElapsed());
  if (!texture || o <= 0.f)
    return;
  // An image one pixel high is a one-dimensional texture, which the
  // blending program's sampler cannot read: it is drawn as without a blend.
  if (texture->getTarget() != GL_TEXTURE_2D) {
    const CanvasQuad quad(*renderer);
    pass.apply();
    quad.draw();
    return;
  }
  // Looked up at the first blended draw; while that fails nothing is drawn and the next render
  // tries again.
  if (!blendPass.getProgram()) {
    kesh::Ref<GL::ShaderProgram> program(findPassThroughProgram(kBlendProgramName, kBlendFragmentText));
    if (!program)
      return;
    blendPass.setProgram(program.get());
  }
  setBlendFactors(blendPass, mode);
  // Opacity scales all four channels to keep the colour premultiplied: a texel of 0.8 with alpha
  // 0.5 at opacity 0.5 gives colour 0.2 and alpha 0.25.
  blendPass.setDefaultColor(kesh::ColorRGBA(o, o, o, o));
  GL::TextureLayer& layer = blendPass.getTextureLayer(0);
  if (layer.getTexture() != texture)
    layer.setTexture(texture);
  const CanvasQuad quad(*renderer);
  blendPass.apply();
  quad.draw();
}

}  // namespace tovel::show
