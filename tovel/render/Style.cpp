/*
 * Keeps a style's techniques and the choice of the one to draw with. The active technique is a
 * bare pointer into the owned list, so removing it or replacing the list also clears the pointer,
 * and selectActiveTechnique() must then run again before the next draw. Styles can also be built
 * straight from a model's material.
 */
#include <tovel/render/Style.h>

#include <tovel/GL/Texture.h>

#include <kesh/Exception.h>
#include <kesh/Ptr.h>

namespace tovel::render {

Style::Style(const std::string& name) : kesh::Resource<Style>(name) {}

Style::~Style() = default;

Style* Style::createInstance(const kesh::ModelMaterial& material, const std::string& name) {
  kesh::Ptr<Style> style(new Style(name));
  GL::RenderPass& pass = style->createTechnique("material").createPass();
  const kesh::ColorRGBA& color = material.baseColor;
  pass.setLit(true);
  pass.setAmbientColor(color);
  pass.setDiffuseColor(color);
  pass.setSpecularColor(kesh::ColorRGBA(0.f, 0.f, 0.f, 1.f));
  pass.setDefaultColor(color);
  if (material.doubleSided)
    pass.setCullMode(GL::CullMode::NONE);
  // An alpha of exactly 1 stays opaque and keeps the pass's depth writing; 0.99 already blends.
  if (color.a < 1.f) {
    pass.setSrcFactor(GL::BlendFactor::SRC_ALPHA);
    pass.setDstFactor(GL::BlendFactor::ONE_MINUS_SRC_ALPHA);
    pass.setDepthWriting(false);
  }
  if (material.baseColorImage) {
    kesh::Ref<GL::Texture> texture(GL::Texture::createInstance(*material.baseColorImage, GL::Texture::MIPMAPPED));
    if (texture)
      pass.createTextureLayer().setTexture(texture.get());
  }
  return style.release();
}

Technique& Style::createTechnique(const std::string& name) {
  // Unnamed techniques are exempt, so a style may hold several of them.
  if (!name.empty() && findTechnique(name))
    throw kesh::Exception("Duplicate technique name");
  techniques.emplace_back(new Technique(name));
  return *techniques.back();
}

void Style::destroyTechnique(Technique& technique) {
  // The pointer must not outlive the technique, which erase() deletes.
  if (activeTechnique == &technique)
    activeTechnique = nullptr;
  for (auto it = techniques.begin(); it != techniques.end(); ++it) {
    if (it->get() == &technique) {
      techniques.erase(it);
      return;
    }
  }
}

Technique* Style::findTechnique(const std::string& name) {
  if (name.empty())
    return nullptr;
  for (const kesh::Ptr<Technique>& technique : techniques)
    if (technique->getName() == name)
      return technique.get();
  return nullptr;
}

bool Style::selectActiveTechnique() {
  Technique* best = nullptr;
  // Starting at 0 lets a quality of 0 qualify and shuts out negative ones. Compatible techniques
  // of quality 0.5, 1 and 1 make the third one active.
  float bestQuality = 0.f;
  for (const kesh::Ptr<Technique>& technique : techniques) {
    if (!technique->isCompatible())
      continue;
    // Less-or-equal: the last of equally good techniques wins.
    if (bestQuality <= technique->getQuality()) {
      best = technique.get();
      bestQuality = technique->getQuality();
    }
  }
  if (best)
    activeTechnique = best;
  return activeTechnique != nullptr;
}

kesh::Reloadable::Result Style::reload(const kesh::Path& path) {
  kesh::Ptr<Style> fresh(kesh::Resource<Style>::readFile(path));
  if (!fresh)
    return FAILED;
  // The old techniques go with the fresh style.
  techniques.swap(fresh->techniques);
  // Techniques have just changed owner, so neither style may keep a pointer into its former list.
  activeTechnique = nullptr;
  fresh->activeTechnique = nullptr;
  return RELOADED;
}

}  // namespace tovel::render
