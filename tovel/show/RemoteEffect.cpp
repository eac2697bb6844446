/*
 * Finds number tracks by name or makes them on demand: getTrack() falls through to
 * createExtraProperty(), which slots a new track in behind the last one of its group.
 */
#include <tovel/show/RemoteEffect.h>

#include <tovel/show/FloatProperty.h>

namespace tovel::show {

std::string RemoteEffect::getGroup(const std::string& name) {
  const std::size_t colon = name.find(':');
  return colon == std::string::npos ? std::string() : name.substr(0, colon);
}

FloatProperty* RemoteEffect::getTrack(const std::string& name) {
  if (Property* found = findProperty(name))
    return dynamic_cast<FloatProperty*>(found);
  return dynamic_cast<FloatProperty*>(createExtraProperty(name));
}

Property* RemoteEffect::createExtraProperty(const std::string& name) {
  if (name.empty() || findProperty(name))
    return nullptr;
  // The effect owns it: its destructor deletes what is left in its list.
  auto* track = new FloatProperty(name, *this, -VALUE_LIMIT, VALUE_LIMIT, 0.f);
  const std::string group = getGroup(name);
  if (group.empty())
    return track;
  const std::vector<Property*>& all = getProperties();
  // The new track stands last, so the search leaves it out. With group mates at 0 and 2 of five,
  // it moves from 4 to 3; with none, this stays 5 and nothing moves.
  std::size_t after = all.size();
  for (std::size_t i = 0; i + 1 < all.size(); i++)
    if (getGroup(all[i]->getName()) == group)
      after = i + 1;
  if (after < all.size() - 1)
    moveProperty(*track, after);
  return track;
}

}  // namespace tovel::show
