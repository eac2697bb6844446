#include <tovel/show/EffectCopy.h>

#include <tovel/show/Effect.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/Property.h>

#include <kesh/Exception.h>

#include <cctype>
#include <vector>

namespace tovel::show {

kesh::Ptr<Effect> copyEffect(const Effect& source) {
  kesh::Ptr<Effect> copy = source.getType().createEffect(source.getName());
  if (!copy)
    return nullptr;
  copy->setStart(source.getStart());
  copy->setDuration(source.getDuration());
  for (const Property* from : source.getProperties()) {
    Property* to = copy->findProperty(from->getName());
    if (!to && (from->getKeyCount() > 0 || from->isDriven()))
      to = copy->createExtraProperty(from->getName());
    if (!to && !source.isPropertyListed(*from))
      continue;
    if (!to)
      throw kesh::Exception("Copied effect lacks a property of its type");
    // Whatever keys a new effect starts with give way to the source's.
    while (!to->getKeys().empty())
      delete to->getKeys().back();
    for (std::size_t i = 0; i < from->getKeyCount(); i++) {
      // In order among equal times, as the show file keeps them.
      std::size_t made = to->addKey(from->getKeyTime(i), from->getKeyValueText(i));
      (void)to->setKeyInterpolation(made, from->getKeyInterpolation(i));
      to->setKeyTangents(made, from->getKeyTangents(i));
    }
    to->setDriver(from->getDriver());
  }
  for (const Effect* child : source.getChildren()) {
    kesh::Ptr<Effect> childCopy = copyEffect(*child);
    if (!childCopy)
      return nullptr;
    // Names are the source's, so unique within the copy too.
    if (!copy->insertChild(*childCopy, copy->getChildren().size()))
      throw kesh::Exception("Cannot add the copied child");
    (void)childCopy.release();
  }
  return copy;
}

std::string findFreeName(const std::string& name, Effect& tree, Effect& other) {
  // The stem: the name without a trailing " N".
  std::string stem = name;
  std::size_t end = stem.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(stem[end - 1])))
    end--;
  if (end < stem.size() && end > 1 && stem[end - 1] == ' ')
    stem.erase(end - 1);
  Effect& top = tree.getRoot();
  Effect& otherTop = other.getRoot();
  for (unsigned long n = 2;; n++) {
    std::string candidate = stem + " " + std::to_string(n);
    if (!top.findInTree(candidate) && !otherTop.findInTree(candidate))
      return candidate;
  }
}

namespace {

void collect(Effect& effect, std::vector<Effect*>& all) {
  all.push_back(&effect);
  for (Effect* child : effect.getChildren())
    collect(*child, all);
}

}  // namespace

void makeNamesUnique(Effect& copy, Effect& tree) {
  if (&copy.getRoot() == &tree.getRoot())
    throw kesh::Exception("The copy is in the tree it is named for");
  std::vector<Effect*> all;
  collect(copy, all);
  for (Effect* effect : all) {
    const std::string& name = effect->getName();
    // setName checks the copy's own tree; the other tree is checked here.
    if (!tree.getRoot().findInTree(name))
      continue;  // free: a cut effect pastes under its own name
    const bool automatic = name.rfind("auto:", 0) == 0;
    if (!(automatic ? effect->setName(std::string()) : effect->setName(findFreeName(name, tree, copy))))
      throw kesh::Exception("Effect name is taken");
  }
}

}  // namespace tovel::show
