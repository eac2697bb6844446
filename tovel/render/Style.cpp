/*
 * Keeps a style's alternative techniques and picks the one to draw with. The style owns the
 * techniques, while activeTechnique merely points into that list, so whatever removes or replaces
 * techniques must clear the pointer too. After a reload selectActiveTechnique has to run again
 * before there is an active technique.
 */
#include <tovel/render/Style.h>

#include <kesh/Exception.h>
#include <kesh/Ptr.h>

namespace tovel::render {

Style::Style(const std::string& name) : kesh::Resource<Style>(name) {}

Style::~Style() = default;

Technique& Style::createTechnique(const std::string& name) {
  // Unnamed techniques may repeat, since findTechnique never matches an empty name.
  if (!name.empty() && findTechnique(name))
    throw kesh::Exception("Duplicate technique name");
  techniques.emplace_back(new Technique(name));
  return *techniques.back();
}

void Style::destroyTechnique(Technique& technique) {
  // Cleared before the erase deletes the object, or the pointer would dangle.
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
  // Starting at 0 with a less-or-equal test admits quality 0 but no negative one.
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
  // Both pointers refer to techniques that have just changed owner.
  activeTechnique = nullptr;
  fresh->activeTechnique = nullptr;
  return RELOADED;
}

}  // namespace tovel::render
