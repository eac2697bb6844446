/*
 * Keeps a property's keys in time order and hands out PropertyKey objects as handles to them. Up
 * to three sequences run in parallel: the key records, a tangents table made only once a key needs
 * it, and a handle table made when first wanted. An attached handle knows its index and reads and
 * writes through the property; a detached one carries its own time, mode, tangents and value, so
 * that it can be put back. Every insertion or removal must change all the sequences at the same
 * index and then renumber the handles.
 */
#include <tovel/show/Property.h>

#include <tovel/show/Effect.h>

#include <kesh/Exception.h>

#include <algorithm>

namespace tovel::show {

namespace {
// Negative times and NaN become 0; times past Effect::MAX_TIME become it.
double validTime(double time) {
  return std::max(Effect::clampTime(time), 0.0);
}
}  // namespace

Property::Property(const std::string& name, Effect& effect) : effect(effect), name(name) {
  auto& list = effect.properties;
  if (std::find(list.begin(), list.end(), this) == list.end())
    list.push_back(this);
}

Property::~Property() {
  auto& list = effect.properties;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // The keys themselves go with the derived class's array, already gone:
  // the handles must not reach for them.
  while (!handles.empty()) {
    PropertyKey* handle = handles.back();
    handles.pop_back();
    if (!handle)
      continue;
    // Cleared first, or the handle's destructor would call removeKey for a record that is already
    // gone.
    handle->attached = false;
    delete handle;
  }
}

namespace {
// Which modes a property's keys may take.
bool allows(const Property& property, Interpolation mode) {
  return mode == Interpolation::STEP || property.isInterpolated();
}
}  // namespace

const PropertyDriver& Property::getDriver() const {
  static const PropertyDriver none;
  return driver ? *driver : none;
}

void Property::setDriver(const PropertyDriver& newDriver) {
  // Clearing comes before the checks, so it works for every property. The checks throw before
  // anything is stored, which leaves the old driver in place.
  if (!newDriver.isSet()) {
    driver.reset();
    return;
  }
  if (!canBeDriven())
    throw kesh::Exception("Property cannot follow the music");
  if (!newDriver.isValid())
    throw kesh::Exception("Invalid property driver");
  if (driver)
    *driver = newDriver;
  else
    driver = std::make_unique<PropertyDriver>(newDriver);
}

float Property::readDriverInput() const {
  if (!driver)
    return 0.f;
  const sound::AnalysisValues* values = effect.getRoot().getAnalysisSource();
  return values ? show::readDriverInput(driver->input, *values) : 0.f;
}

bool Property::setKeyInterpolation(std::size_t index, Interpolation mode) {
  if (!allows(*this, mode))
    return false;
  setRecordInterpolation(index, mode);
  return true;
}

std::size_t Property::insertKey(double time, bool afterEqualTimes, PropertyKey* handle) {
  // The table is sized by the key count, so it must exist before the record goes in; made later,
  // it would count the new key twice.
  if (handle)
    startHandles();
  const double at = validTime(time);
  const std::size_t index = findKeyPlace(at, afterEqualTimes);
  insertRecord(index, at, isInterpolated() ? Interpolation::LINEAR : Interpolation::STEP);
  // A new key is automatic: the table, when there is one, grows.
  if (!tangents.empty())
    tangents.insert(tangents.begin() + std::ptrdiff_t(index), KeyTangents());
  if (handlesMade) {
    // Once every key has a handle, a new one gets its own at once.
    if (!handle && missingHandles == 0)
      handle = makeHandle(index);
    handles.insert(handles.begin() + std::ptrdiff_t(index), handle);
    if (handle)
      handle->attached = true;
    else
      missingHandles++;
    renumberHandles(index);
  }
  return index;
}

// Goes after the keys at the same time, while createKey goes before them: with keys at 1, 2 and 2,
// a new key at 2 gets index 3 here and index 1 there.
std::size_t Property::addKey(double time, const std::string& value) {
  std::size_t index = insertKey(time, true, nullptr);
  setKeyValueText(index, value);
  return index;
}

PropertyKey* Property::createKey(double time, const std::string& value) {
  std::size_t index = insertKey(time, false, nullptr);
  setKeyValueText(index, value);
  return getKey(index);
}

PropertyKey* Property::appendKey(double time, const std::string& value) {
  return getKey(addKey(time, value));
}

const std::vector<PropertyKey*>& Property::getKeys() const {
  // Handles are a view of the keys, made when first wanted.
  auto* self = const_cast<Property*>(this);
  self->startHandles();
  if (missingHandles > 0) {
    for (std::size_t i = 0; i < handles.size(); i++)
      if (!handles[i])
        self->handles[i] = self->makeHandle(i);
    self->missingHandles = 0;
  }
  return handles;
}

PropertyKey* Property::getKey(std::size_t index) const {
  auto* self = const_cast<Property*>(this);
  self->startHandles();
  if (index >= handles.size())
    throw kesh::Exception("Key index out of range");
  if (!handles[index]) {
    self->handles[index] = self->makeHandle(index);
    self->missingHandles--;
  }
  return handles[index];
}

void Property::startHandles() {
  if (handlesMade)
    return;
  // One null per key to begin with. missingHandles counts the nulls left, which tells getKeys()
  // and insertKey() whether every key has its handle.
  handles.assign(getKeyCount(), nullptr);
  missingHandles = handles.size();
  handlesMade = true;
}

// Each handle stores its index, so a change shifts all those behind it: after an insertion at 2
// among 5 keys, handles 2 to 5 are rewritten.
void Property::renumberHandles(std::size_t first) {
  for (std::size_t i = first; i < handles.size(); i++)
    if (handles[i])
      handles[i]->index = i;
}

std::size_t Property::indexOf(const PropertyKey& key) const {
  if (&key.property != this || !key.attached || key.index >= handles.size() || handles[key.index] != &key)
    throw kesh::Exception("Key is not attached to its property");
  return key.index;
}

// Copies the record into the key before erasing it, since a detached key answers from its own
// fields. The handle table lets go of the key too, so ~Property no longer deletes it: that falls
// to whoever holds it. The returned index is where attachKey can put it back.
std::size_t Property::detachKey(PropertyKey& key) {
  const std::size_t index = indexOf(key);
  key.time = getKeyTime(index);
  key.interpolation = getKeyInterpolation(index);
  key.tangents = getKeyTangents(index);
  takeValue(index, key);
  eraseRecord(index);
  eraseTangents(index);
  handles.erase(handles.begin() + std::ptrdiff_t(index));
  key.attached = false;
  renumberHandles(index);
  return index;
}

void Property::attachKey(PropertyKey& key, std::size_t index) {
  const std::size_t count = getKeyCount();
  // The index must keep the time order, though equal times may stand on either side: between keys
  // at 1 and 3, a key at 2 fits only at index 1, while a key at 3 fits at 1 or 2.
  if (&key.property != this || key.attached || index > count || (index > 0 && getKeyTime(index - 1) > key.time) ||
      (index < count && getKeyTime(index) < key.time))
    throw kesh::Exception("Key does not fit at that index");
  startHandles();
  // The record goes in before the tangents, because insertTangents takes the key count to include
  // it.
  insertRecord(index, key.time, key.interpolation);
  insertTangents(index, key.tangents);
  putValue(index, key);
  handles.insert(handles.begin() + std::ptrdiff_t(index), &key);
  key.attached = true;
  renumberHandles(index);
}

void Property::placeKey(PropertyKey& key, double time, std::size_t index) {
  detachKey(key);
  key.time = time;
  attachKey(key, index);
}

// Called from the handle's destructor, so unlike detachKey it saves nothing into the handle.
void Property::removeKey(PropertyKey& handle) {
  const std::size_t index = handle.index;
  eraseRecord(index);
  eraseTangents(index);
  handles.erase(handles.begin() + std::ptrdiff_t(index));
  handle.attached = false;
  renumberHandles(index);
}

float Property::getKeyComponent(std::size_t, unsigned) const {
  return 0.f;
}

void Property::setKeyComponent(std::size_t, unsigned, float) {}

float Property::getComponentAt(double, unsigned) const {
  return 0.f;
}

float Property::getKeySlope(std::size_t, unsigned, bool) const {
  return 0.f;
}

KeyTangents Property::getKeyTangents(std::size_t index) const {
  // An empty table stands for default tangents on every key.
  return tangents.empty() ? KeyTangents() : tangents[index];
}

void Property::setKeyTangents(std::size_t index, const KeyTangents& value) {
  if (getComponentCount() == 0)
    return;
  KeyTangents kept = value;
  // Slopes a mode does not store are not kept: a key set back to AUTO
  // compares equal to one that never left it.
  if (!storesSlopes(kept.mode))
    kept.in = kept.out = {};
  if (tangents.empty()) {
    // Default tangents need no table; the first others make one with an entry for every key.
    if (kept == KeyTangents())
      return;
    tangents.assign(getKeyCount(), KeyTangents());
  }
  tangents[index] = kept;
}

void Property::insertTangents(std::size_t index, const KeyTangents& value) {
  if (tangents.empty() && value == KeyTangents())
    return;
  // The new record is in place already: the table, once made, has one
  // entry fewer than the keys.
  if (tangents.empty())
    tangents.assign(getKeyCount() - 1, KeyTangents());
  tangents.insert(tangents.begin() + std::ptrdiff_t(index), value);
}

void Property::eraseTangents(std::size_t index) {
  if (!tangents.empty())
    tangents.erase(tangents.begin() + std::ptrdiff_t(index));
}

PropertyKey::PropertyKey(Property& property, double time) : property(property) {
  // insertKey enters this object in the handle table, which also sets `index` and `attached`.
  property.insertKey(time, false, this);
}

PropertyKey::PropertyKey(Property& property, std::size_t index, Existing)
    : property(property), index(index), attached(true) {}

PropertyKey::~PropertyKey() {
  // A detached key may outlive its property (an undo step holding it goes
  // after the effect): it must not touch it.
  if (attached)
    property.removeKey(*this);
}

std::string PropertyKey::getValueText() const {
  // The key's own copies count only while it is detached; attached, the property's record is the
  // one truth, here and in the accessors below.
  return attached ? property.getKeyValueText(index) : getDetachedText();
}

void PropertyKey::setValueText(const std::string& text) {
  if (attached)
    property.setKeyValueText(index, text);
  else
    setDetachedText(text);
}

double PropertyKey::getTime() const {
  return attached ? property.getKeyTime(index) : time;
}

Interpolation PropertyKey::getInterpolation() const {
  return attached ? property.getKeyInterpolation(index) : interpolation;
}

KeyTangents PropertyKey::getTangents() const {
  return attached ? property.getKeyTangents(index) : tangents;
}

void PropertyKey::setTangents(const KeyTangents& newTangents) {
  if (attached)
    property.setKeyTangents(index, newTangents);
  else if (property.getComponentCount() > 0)
    tangents = newTangents;
}

bool PropertyKey::setInterpolation(Interpolation mode) {
  if (!allows(property, mode))
    return false;
  if (attached)
    property.setRecordInterpolation(index, mode);
  else
    interpolation = mode;
  return true;
}

void PropertyKey::setTime(double newTime) {
  const double at = validTime(newTime);
  if (!attached) {
    // Only remembered: attachKey checks it against the neighbouring keys when the key goes back
    // in.
    time = at;
    return;
  }
  // Out and back in at its new place, before the keys at that time.
  property.detachKey(*this);
  time = at;
  // The place is sought with the key already out, so that its old record does not count.
  property.attachKey(*this, property.findKeyPlace(at, false));
}

}  // namespace tovel::show
