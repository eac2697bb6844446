#include <tovel/show/Show.h>

#include <tovel/show/Effect.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/EffectTypes.h>

#include <kesh/CodecRegistry.h>
#include <kesh/Exception.h>
#include <kesh/Log.h>

#include <algorithm>
#include <vector>

namespace tovel::show {

Show::Show(const std::string& name) : kesh::Resource<Show>(name) {}

Show::~Show() = default;

kesh::Ptr<Show> Show::create(const std::string& name) {
  kesh::Ptr<Show> show(new Show(name));
  if (!show->init())
    return nullptr;
  return show;
}

bool Show::init() {
  registerEffectTypes();
  root = EffectType::find("Null effect")->createEffect("Root effect");
  if (!root)
    return false;
  title = "Demo";
  return true;
}

Show* Show::findOwner(const Effect& effect) {
  const Effect& top = const_cast<Effect&>(effect).getRoot();
  std::vector<Show*> shows;
  collect(shows);
  for (Show* show : shows)
    if (show->root.get() == &top)
      return show;
  return nullptr;
}

kesh::Ptr<Show> Show::read(const kesh::Path& path) {
  if (!path.isFile()) {
    kesh::Log::error("Cannot load show %s: not a file", path.c_str());
    return nullptr;
  }
  kesh::Path named = path;
  if (named.getSuffix() == "gz")
    named = kesh::Path(path.asString().substr(0, path.asString().size() - 3));
  if (kesh::CodecRegistry* registry = kesh::CodecRegistry::getCurrent())
    for (kesh::ResourceCodec<Show>* codec : registry->getCodecs<Show>())
      if (codec->supportsSuffix(named.getSuffix()))
        return codec->read(path, std::string());
  kesh::Log::error("No codec reads show %s", path.c_str());
  return nullptr;
}

Effect* Show::findEffect(const std::string& name) const {
  return root->findInTree(name);
}

void Show::setTempo(const Tempo& newTempo) {
  if (!newTempo.isValid())
    throw kesh::Exception("Invalid show tempo");
  tempo = newTempo;
}

double Show::getDuration() const {
  double duration = 0.0;
  for (const Effect* child : root->getChildren())
    duration = std::max(duration, child->getStart() + child->getDuration());
  return std::min(duration, Effect::MAX_TIME);
}

void Show::updateEffect(Effect& effect, double time) {
  effect.advance(time);
}

}  // namespace tovel::show
