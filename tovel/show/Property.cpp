#include <tovel/show/Property.h>

#include <tovel/show/Effect.h>

#include <kesh/Exception.h>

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

std::size_t Property::indexOf(const PropertyKey& key) const {
  // Equal times stand together: search only their stretch.
  auto first = std::lower_bound(times.begin(), times.end(), key.getTime());
  for (auto i = std::size_t(first - times.begin()); i < keys.size() && times[i] == key.getTime(); i++)
    if (keys[i] == &key)
      return i;
  throw kesh::Exception("Key is not attached to its property");
}

std::size_t Property::detachKey(PropertyKey& key) {
  std::size_t index = indexOf(key);
  keys.erase(keys.begin() + std::ptrdiff_t(index));
  times.erase(times.begin() + std::ptrdiff_t(index));
  key.attached = false;
  return index;
}

void Property::attachKey(PropertyKey& key, std::size_t index) {
  if (&key.property != this || key.attached || index > keys.size() ||
      (index > 0 && times[index - 1] > key.time) || (index < keys.size() && times[index] < key.time))
    throw kesh::Exception("Key does not fit at that index");
  keys.insert(keys.begin() + std::ptrdiff_t(index), &key);
  times.insert(times.begin() + std::ptrdiff_t(index), key.time);
  key.attached = true;
}

void Property::placeKey(PropertyKey& key, double time, std::size_t index) {
  detachKey(key);
  key.time = time;
  attachKey(key, index);
}

void Property::insertKey(PropertyKey* key) {
  // Before the first key at the same time or later: the newest of equal
  // times comes first.
  auto at = std::lower_bound(times.begin(), times.end(), key->getTime());
  std::size_t index = std::size_t(at - times.begin());
  times.insert(at, key->getTime());
  keys.insert(keys.begin() + std::ptrdiff_t(index), key);
  key->attached = true;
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
      key->attached = false;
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
  // A detached key may outlive its property (an undo step holding it goes
  // after the effect): it must not touch it.
  if (attached)
    property.removeKey(this);
}

bool PropertyKey::setInterpolation(Interpolation mode) {
  if (mode != Interpolation::STEP && !property.isInterpolated())
    return false;
  interpolation = mode;
  return true;
}

void PropertyKey::setTime(double newTime) {
  if (!attached) {
    time = validTime(newTime);
    return;
  }
  property.removeKey(this);
  time = validTime(newTime);
  property.insertKey(this);
}

}  // namespace tovel::show
