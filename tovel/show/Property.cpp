#include <tovel/show/Property.h>

#include <tovel/show/Effect.h>

#include <algorithm>

namespace tovel::show {

Property::Property(const std::string& name, Effect& effect) : effect(effect), name(name) {
  auto& list = effect.properties;
  if (std::find(list.begin(), list.end(), this) == list.end())
    list.push_back(this);
}

Property::~Property() {
  auto& list = effect.properties;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  while (!keys.empty())
    delete keys.back();
}

void Property::insertKey(PropertyKey* key) {
  // Before the first key at the same time or later: the newest of equal
  // times comes first.
  auto at = std::lower_bound(times.begin(), times.end(), key->getTime());
  std::size_t index = std::size_t(at - times.begin());
  times.insert(at, key->getTime());
  keys.insert(keys.begin() + std::ptrdiff_t(index), key);
}

PropertyKey* Property::appendKey(double time, const std::string& value) {
  PropertyKey* key = createKey(time, value);
  // createKey put it among its equals (first, for the kinds here); move it
  // behind them. The times in that stretch are all the same.
  auto first = std::lower_bound(times.begin(), times.end(), key->getTime());
  auto last = std::upper_bound(first, times.end(), key->getTime());
  auto begin = keys.begin() + (first - times.begin());
  auto end = keys.begin() + (last - times.begin());
  auto at = std::find(begin, end, key);
  if (at != end)
    std::rotate(at, at + 1, end);
  return key;
}

void Property::removeKey(PropertyKey* key) {
  // Search from the back: keys are deleted last first.
  for (std::size_t i = keys.size(); i-- > 0;)
    if (keys[i] == key) {
      keys.erase(keys.begin() + std::ptrdiff_t(i));
      times.erase(times.begin() + std::ptrdiff_t(i));
      return;
    }
}

namespace {
// Negative times and NaN become 0; times past Effect::MAX_TIME become it.
double validTime(double time) {
  return std::max(Effect::clampTime(time), 0.0);
}
}  // namespace

PropertyKey::PropertyKey(Property& property, double time)
    : property(property),
      time(validTime(time)),
      interpolation(property.isInterpolated() ? Interpolation::LINEAR : Interpolation::STEP) {
  property.insertKey(this);
}

PropertyKey::~PropertyKey() {
  property.removeKey(this);
}

bool PropertyKey::setInterpolation(Interpolation mode) {
  if (mode != Interpolation::STEP && !property.isInterpolated())
    return false;
  interpolation = mode;
  return true;
}

void PropertyKey::setTime(double newTime) {
  property.removeKey(this);
  time = validTime(newTime);
  property.insertKey(this);
}

}  // namespace tovel::show
