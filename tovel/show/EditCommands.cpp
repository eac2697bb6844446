/*
 * Carries out the edits of a show as commands that can be undone and redone. A command notes what
 * it will restore when it is built or applied; apply() makes the change and revert() puts the
 * noted state back, so the two must alternate. Commands that hold an effect or a key own it while
 * it is out of the show and give it up when it goes in. Where two edits of one kind merge, the
 * earlier command takes over the later one's result and keeps its own starting point.
 */
#include <tovel/show/EditCommands.h>

#include <tovel/show/Effect.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/Property.h>
#include <tovel/show/Show.h>

#include <kesh/Exception.h>

#include <algorithm>

namespace tovel::show::edit {

// Without an index the effect goes after the children the parent has now; they are counted here,
// not in apply().
CreateEffect::CreateEffect(Effect& parent, kesh::Ptr<Effect> made)
    : parent(parent), effect(made.get()), owned(std::move(made)), index(parent.getChildren().size()) {}

CreateEffect::CreateEffect(Effect& parent, kesh::Ptr<Effect> made, std::size_t index)
    : parent(parent), effect(made.get()), owned(std::move(made)), index(index) {}

CreateEffect::~CreateEffect() = default;

void CreateEffect::apply() {
  // The command gives up ownership only after the parent has accepted the effect, so after a
  // refusal it still owns the effect and destroys it with itself.
  if (!owned || !parent.insertChild(*owned, index))
    throw kesh::Exception("Cannot add the effect");
  // The parent owns it now.
  (void)owned.release();
}

void CreateEffect::revert() {
  // The index must be read before the removal, while the effect still has siblings to be counted
  // among. A redo inserts it there again.
  index = effect->getSiblingIndex();
  effect->removeFromParent();
  owned = kesh::Ptr<Effect>(effect);
}

// The parent is noted here because the effect has none once it is taken out, and revert() needs
// it.
DeleteEffect::DeleteEffect(Effect& effect) : effect(effect), parent(effect.getParent()) {
  if (!parent)
    throw kesh::Exception("Cannot delete the root effect");
}

DeleteEffect::~DeleteEffect() = default;

void DeleteEffect::apply() {
  index = effect.getSiblingIndex();
  effect.removeFromParent();
  owned = kesh::Ptr<Effect>(&effect);
}

void DeleteEffect::revert() {
  // The command stays the owner until the insertion has succeeded, so a throw here does not lose
  // the effect.
  if (!parent->insertChild(effect, index))
    throw kesh::Exception("Cannot put the effect back");
  (void)owned.release();
}

RenameEffect::RenameEffect(Effect& effect, const std::string& name)
    : effect(effect), oldName(effect.getName()), newName(name) {}

void RenameEffect::set(const std::string& name) {
  // An empty name would make a fresh one each time: not the same edit.
  if (name.empty() || !effect.setName(name))
    throw kesh::Exception("Effect name is taken");
}

void RenameEffect::apply() {
  set(newName);
}

void RenameEffect::revert() {
  set(oldName);
}

// The new times are clamped once, here; apply() and merge() then use them as they are, so a redo
// sets the same values.
SetEffectTimes::SetEffectTimes(Effect& effect, double start, double duration)
    : effect(effect),
      oldStart(effect.getStart()),
      oldDuration(effect.getDuration()),
      newStart(Effect::clampTime(start)),
      newDuration(Effect::clampTime(duration)) {}

void SetEffectTimes::apply() {
  effect.setStart(newStart);
  effect.setDuration(newDuration);
}

void SetEffectTimes::revert() {
  effect.setStart(oldStart);
  effect.setDuration(oldDuration);
}

// `next` has already been applied, so only the recorded result changes. A start dragged from 1 to
// 2 and then to 3 leaves one command that reverts to 1 and redoes to 3.
bool SetEffectTimes::merge(Command& next) {
  auto* later = dynamic_cast<SetEffectTimes*>(&next);
  if (!later || &later->effect != &effect)
    return false;
  newStart = later->newStart;
  newDuration = later->newDuration;
  return true;
}

MoveEffectAmongSiblings::MoveEffectAmongSiblings(Effect& effect, int delta) : effect(effect), delta(delta) {}

void MoveEffectAmongSiblings::apply() {
  if (!effect.moveAmongSiblings(delta))
    throw kesh::Exception("No sibling to swap with");
}

// The same distance the other way: a move by 1 is taken back by a move by -1.
void MoveEffectAmongSiblings::revert() {
  if (!effect.moveAmongSiblings(-delta))
    throw kesh::Exception("No sibling to swap with");
}

CreateKey::CreateKey(Property& property, double time, const std::string& value)
    : property(property), time(time), value(value), mode(Interpolation::LINEAR) {}

CreateKey::CreateKey(Property& property, double time, const std::string& value, Interpolation mode)
    : property(property), time(time), value(value), mode(mode), modeGiven(true) {}

CreateKey::CreateKey(Property& property, double time, const std::string& value, Interpolation mode,
                     const KeyTangents& tangents)
    : property(property), time(time), value(value), mode(mode), modeGiven(true), tangents(tangents) {}

// A key that was created and then undone is in no property any more, so the command deletes it; an
// attached key is left to its property.
CreateKey::~CreateKey() {
  if (key && !attached)
    delete key;
}

void CreateKey::apply() {
  // Only the first apply() makes a key. A redo attaches the same object again, so that later
  // commands holding a reference to it still work when they are redone.
  if (!key) {
    key = property.createKey(time, value);
    // Without a given mode the key keeps the interpolation that createKey() left it with; the
    // LINEAR stored by the short constructor is not applied.
    if (modeGiven && !key->setInterpolation(mode)) {
      delete key;
      key = nullptr;
      throw kesh::Exception("Cannot change the interpolation of the key");
    }
    if (tangents != KeyTangents())
      key->setTangents(tangents);
  } else
    property.attachKey(*key, index);
  attached = true;
}

void CreateKey::revert() {
  index = property.detachKey(*key);
  attached = false;
}

// Nothing has to be copied from `next`: the key itself carries its new time, and revert() records
// the index at which it then stands.
bool CreateKey::merge(Command& next) {
  // The key is taken out and put back whole: its later moves come along.
  auto* move = dynamic_cast<MoveKey*>(&next);
  return move && &move->getKey() == key;
}

DeleteKey::DeleteKey(PropertyKey& key) : key(key) {}

// The key is out of its property only between apply() and revert(); a command dropped in that
// state is its owner and must delete it.
DeleteKey::~DeleteKey() {
  if (!attached)
    delete &key;
}

void DeleteKey::apply() {
  // A detached key still knows its property, which is how revert() finds where to attach it.
  index = key.getProperty().detachKey(key);
  attached = false;
}

void DeleteKey::revert() {
  key.getProperty().attachKey(key, index);
  attached = true;
}

MoveKey::MoveKey(PropertyKey& key, double time)
    : key(key), oldTime(key.getTime()), oldIndex(key.getProperty().indexOf(key)), newTime(time) {}

void MoveKey::apply() {
  if (placed) {
    key.getProperty().placeKey(key, newTime, newIndex);
    return;
  }
  // The first time as any move: first among equal times. Its place is
  // kept, so that a redo lands exactly there.
  key.setTime(newTime);
  // Read back in case the key took another time than the one asked for: a redo must give
  // placeKey() the time that newIndex was found for.
  newTime = key.getTime();
  newIndex = key.getProperty().indexOf(key);
  placed = true;
}

void MoveKey::revert() {
  key.getProperty().placeKey(key, oldTime, oldIndex);
}

// The index is taken along with the time, since a redo places the key by both and the earlier
// index belongs to the earlier time.
bool MoveKey::merge(Command& next) {
  auto* later = dynamic_cast<MoveKey*>(&next);
  if (!later || &later->key != &key)
    return false;
  newTime = later->newTime;
  newIndex = later->newIndex;
  return true;
}

// Values beyond the property's component count keep their defaults, and components from
// MAX_COMPONENTS on are not recorded.
KeyShape getKeyShape(const PropertyKey& key) {
  const Property& property = key.getProperty();
  const std::size_t index = property.indexOf(key);
  KeyShape shape;
  shape.time = key.getTime();
  for (unsigned c = 0; c < property.getComponentCount() && c < KeyTangents::MAX_COMPONENTS; c++)
    shape.values[c] = property.getKeyComponent(index, c);
  shape.tangents = property.getKeyTangents(index);
  return shape;
}

ShapeKey::ShapeKey(PropertyKey& key, const KeyShape& shape)
    : key(key), oldShape(getKeyShape(key)), newShape(shape), oldIndex(key.getProperty().indexOf(key)) {}

void ShapeKey::setContents(const KeyShape& shape) {
  Property& property = key.getProperty();
  // Looked up afresh, so this must run after the key has been placed: an index from before the
  // move could name another key.
  const std::size_t index = property.indexOf(key);
  for (unsigned c = 0; c < property.getComponentCount() && c < KeyTangents::MAX_COMPONENTS; c++)
    property.setKeyComponent(index, c, shape.values[c]);
  property.setKeyTangents(index, shape.tangents);
}

void ShapeKey::apply() {
  if (placed) {
    key.getProperty().placeKey(key, newShape.time, newIndex);
  } else {
    // The first time as any move; the place is kept for a redo.
    key.setTime(newShape.time);
    newShape.time = key.getTime();
    newIndex = key.getProperty().indexOf(key);
    placed = true;
  }
  setContents(newShape);
}

void ShapeKey::revert() {
  key.getProperty().placeKey(key, oldShape.time, oldIndex);
  setContents(oldShape);
}

bool ShapeKey::merge(Command& next) {
  auto* later = dynamic_cast<ShapeKey*>(&next);
  if (!later || &later->key != &key)
    return false;
  newShape = later->newShape;
  newIndex = later->newIndex;
  return true;
}

MoveKeys::MoveKeys(std::vector<PropertyKey*> keys, std::vector<double> times) {
  if (keys.size() != times.size())
    throw kesh::Exception("One time per key");
  moved.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); i++)
    moved.push_back(Moved{keys[i], keys[i]->getTime(), times[i]});
}

// Rebuilds a recorded arrangement, the new one or the old. All the moved keys come out first, so
// that only the unmoved ones are left as the base on which the recorded indices are filled in.
void MoveKeys::arrange(bool forward) {
  for (Moved& m : moved)
    m.key->getProperty().detachKey(*m.key);
  std::vector<Moved*> order;
  for (Moved& m : moved) {
    m.key->setTime(forward ? m.newTime : m.oldTime);
    order.push_back(&m);
  }
  // The other keys kept their order; putting the moved ones back from the
  // lowest index up rebuilds exactly the arrangement recorded.
  std::stable_sort(order.begin(), order.end(), [forward](const Moved* a, const Moved* b) {
    return forward ? a->newIndex < b->newIndex : a->oldIndex < b->oldIndex;
  });
  // With one unmoved key X and places 0 for A and 2 for B, A goes in first and gives A X, then B
  // at 2 gives A X B; with B first there would be no place 2 yet. An index counts within its own
  // property, so one sort serves keys of several properties.
  for (Moved* m : order)
    m->key->getProperty().attachKey(*m->key, forward ? m->newIndex : m->oldIndex);
}

void MoveKeys::apply() {
  if (placed) {
    arrange(true);
    return;
  }
  // All places are noted before any key is detached: with A at 0 and B at 1, taking A out first
  // would make B read 0.
  for (Moved& m : moved)
    m.oldIndex = m.key->getProperty().indexOf(*m.key);
  for (Moved& m : moved)
    m.key->getProperty().detachKey(*m.key);
  // The first time as any move: first among the keys at the new time.
  // Last given first, so that keys sent to one moment stand in the order
  // given.
  for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
    Moved& m = *it;
    m.key->setTime(m.newTime);
    m.newTime = m.key->getTime();
    Property& property = m.key->getProperty();
    const auto& keys = property.getKeys();
    // Finds the first key that is not earlier than the new time: among keys at 1, 2 and 3, a key
    // sent to 2 goes in at index 1. When A and B are both sent there, B goes in first and A then
    // takes index 1 before it, which gives A, B.
    std::size_t at = 0;
    while (at < keys.size() && keys[at]->getTime() < m.newTime)
      at++;
    property.attachKey(*m.key, at);
  }
  // Read only when all the keys are back, because an insertion shifts the keys after it: B above
  // went in at 1 and ends at 2.
  for (Moved& m : moved)
    m.newIndex = m.key->getProperty().indexOf(*m.key);
  placed = true;
}

void MoveKeys::revert() {
  arrange(false);
}

bool MoveKeys::merge(Command& next) {
  auto* later = dynamic_cast<MoveKeys*>(&next);
  if (!later || later->moved.size() != moved.size())
    return false;
  // The keys must be the same in the same order, since times and places are matched by position.
  // All are compared before anything is changed, so a refused merge leaves this command as it was.
  for (std::size_t i = 0; i < moved.size(); i++)
    if (later->moved[i].key != moved[i].key)
      return false;
  for (std::size_t i = 0; i < moved.size(); i++) {
    moved[i].newTime = later->moved[i].newTime;
    moved[i].newIndex = later->moved[i].newIndex;
  }
  return true;
}

SetFloatKeyValue::SetFloatKeyValue(FloatKey& key, float value)
    : key(key), oldValue(key.getValue()), newValue(value) {}

void SetFloatKeyValue::apply() {
  key.setValue(newValue);
}

void SetFloatKeyValue::revert() {
  key.setValue(oldValue);
}

bool SetFloatKeyValue::merge(Command& next) {
  auto* later = dynamic_cast<SetFloatKeyValue*>(&next);
  if (!later || &later->key != &key)
    return false;
  newValue = later->newValue;
  return true;
}

SetKeyValueText::SetKeyValueText(PropertyKey& key, const std::string& text)
    : key(key), oldText(key.getValueText()), newText(text) {}

void SetKeyValueText::apply() {
  key.setValueText(newText);
}

void SetKeyValueText::revert() {
  key.setValueText(oldText);
}

SetKeyInterpolation::SetKeyInterpolation(PropertyKey& key, Interpolation mode)
    : key(key), oldMode(key.getInterpolation()), newMode(mode) {}

void SetKeyInterpolation::apply() {
  if (!key.setInterpolation(newMode))
    throw kesh::Exception("Cannot change the interpolation of the key");
}

void SetKeyInterpolation::revert() {
  (void)key.setInterpolation(oldMode);
}

SetPropertyDriver::SetPropertyDriver(Property& property, const PropertyDriver& driver)
    : property(property), oldDriver(property.getDriver()), newDriver(driver) {}

void SetPropertyDriver::apply() {
  property.setDriver(newDriver);
}

void SetPropertyDriver::revert() {
  property.setDriver(oldDriver);
}

SetShowTitle::SetShowTitle(Show& show, const std::string& title)
    : show(show), oldTitle(show.getTitle()), newTitle(title) {}

void SetShowTitle::apply() {
  show.setTitle(newTitle);
}

void SetShowTitle::revert() {
  show.setTitle(oldTitle);
}

SetShowMusic::SetShowMusic(Show& show, const kesh::Path& music)
    : show(show), oldMusic(show.getMusicPath()), newMusic(music) {}

void SetShowMusic::apply() {
  show.setMusicPath(newMusic);
}

void SetShowMusic::revert() {
  show.setMusicPath(oldMusic);
}

SetShowTempo::SetShowTempo(Show& show, const Tempo& tempo)
    : show(show), oldTempo(show.getTempo()), newTempo(tempo) {}

void SetShowTempo::apply() {
  show.setTempo(newTempo);
}

void SetShowTempo::revert() {
  show.setTempo(oldTempo);
}

SetLoopRegion::SetLoopRegion(Show& show, const LoopRegion& region)
    : show(show), oldRegion(show.getLoop()), newRegion(region) {}

void SetLoopRegion::apply() {
  show.setLoop(newRegion);
}

void SetLoopRegion::revert() {
  show.setLoop(oldRegion);
}

// A region is replaced whole, so the later one is all that a redo needs, while oldRegion remains
// the one from before the first step.
bool SetLoopRegion::merge(Command& next) {
  auto* later = dynamic_cast<SetLoopRegion*>(&next);
  if (!later || &later->show != &show)
    return false;
  newRegion = later->newRegion;
  return true;
}

AddMarker::AddMarker(Show& show, const Marker& marker) : show(show), marker(marker) {}

void AddMarker::apply() {
  (void)show.addMarker(marker);
}

// The name is enough to find the marker, because edits made after this one, such as a rename, are
// undone before it.
void AddMarker::revert() {
  (void)show.removeMarker(marker.name);
}

// The time is only a placeholder: apply() replaces the marker with the one it removed, and
// revert() puts that back whole at its old index.
DeleteMarker::DeleteMarker(Show& show, const std::string& name) : show(show), marker{name, 0.0} {}

void DeleteMarker::apply() {
  marker = show.removeMarker(marker.name, &index);
}

void DeleteMarker::revert() {
  show.insertMarker(index, marker);
}

RenameMarker::RenameMarker(Show& show, const std::string& name, const std::string& newName)
    : show(show), oldName(name), newName(newName) {}

// The marker's time does not change, so it goes back in at the index it came from, in either
// direction.
void RenameMarker::rename(const std::string& from, const std::string& to) {
  std::size_t index = 0;
  Marker marker = show.removeMarker(from, &index);
  const std::string taken = marker.name;
  marker.name = to;
  try {
    show.insertMarker(index, marker);
  } catch (const kesh::Exception&) {
    // The name was taken: the marker stays as it was.
    marker.name = taken;
    show.insertMarker(index, marker);
    // Passed on only after the marker is back under its old name, so the caller learns of the
    // failure with the show unchanged.
    throw;
  }
}

void RenameMarker::apply() {
  rename(oldName, newName);
}

void RenameMarker::revert() {
  rename(newName, oldName);
}

MoveMarker::MoveMarker(Show& show, const std::string& name, double time) : show(show), name(name), newTime(time) {}

void MoveMarker::apply() {
  // The old place and time are taken at each apply() and not at construction, so revert() returns
  // to what this run found.
  Marker marker = show.removeMarker(name, &oldIndex);
  oldTime = marker.time;
  marker.time = newTime;
  try {
    (void)show.addMarker(marker);
  } catch (const kesh::Exception&) {
    // addMarker() is given no index, unlike insertMarker(); when it throws, the marker returns to
    // its recorded time and index before the error goes on.
    marker.time = oldTime;
    show.insertMarker(oldIndex, marker);
    throw;
  }
}

// Inserts at the recorded index instead of adding by time, so that the marker regains its exact
// place even beside others at the same time.
void MoveMarker::revert() {
  Marker marker = show.removeMarker(name);
  marker.time = oldTime;
  show.insertMarker(oldIndex, marker);
}

bool MoveMarker::merge(Command& next) {
  auto* later = dynamic_cast<MoveMarker*>(&next);
  if (!later || &later->show != &show || later->name != name)
    return false;
  // Its revert goes back to where this one found the marker.
  newTime = later->newTime;
  return true;
}

}  // namespace tovel::show::edit
