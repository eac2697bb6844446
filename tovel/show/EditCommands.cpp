#include <tovel/show/EditCommands.h>

#include <tovel/show/Effect.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/Property.h>
#include <tovel/show/Show.h>

#include <kesh/Exception.h>

namespace tovel::show::edit {

CreateEffect::CreateEffect(Effect& parent, kesh::Ptr<Effect> made)
    : parent(parent), effect(made.get()), owned(std::move(made)), index(parent.getChildren().size()) {}

CreateEffect::~CreateEffect() = default;

void CreateEffect::apply() {
  if (!owned || !parent.insertChild(*owned, index))
    throw kesh::Exception("Cannot add the effect");
  // The parent owns it now.
  (void)owned.release();
}

void CreateEffect::revert() {
  index = effect->getSiblingIndex();
  effect->removeFromParent();
  owned = kesh::Ptr<Effect>(effect);
}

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

void MoveEffectAmongSiblings::revert() {
  if (!effect.moveAmongSiblings(-delta))
    throw kesh::Exception("No sibling to swap with");
}

CreateKey::CreateKey(Property& property, double time, const std::string& value)
    : property(property), time(time), value(value) {}

CreateKey::~CreateKey() {
  if (key && !attached)
    delete key;
}

void CreateKey::apply() {
  if (!key)
    key = property.createKey(time, value);
  else
    property.attachKey(*key, index);
  attached = true;
}

void CreateKey::revert() {
  index = property.detachKey(*key);
  attached = false;
}

bool CreateKey::merge(Command& next) {
  // The key is taken out and put back whole: its later moves come along.
  auto* move = dynamic_cast<MoveKey*>(&next);
  return move && &move->getKey() == key;
}

DeleteKey::DeleteKey(PropertyKey& key) : key(key) {}

DeleteKey::~DeleteKey() {
  if (!attached)
    delete &key;
}

void DeleteKey::apply() {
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
  newTime = key.getTime();
  newIndex = key.getProperty().indexOf(key);
  placed = true;
}

void MoveKey::revert() {
  key.getProperty().placeKey(key, oldTime, oldIndex);
}

bool MoveKey::merge(Command& next) {
  auto* later = dynamic_cast<MoveKey*>(&next);
  if (!later || &later->key != &key)
    return false;
  newTime = later->newTime;
  newIndex = later->newIndex;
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

SetKeyInterpolation::SetKeyInterpolation(PropertyKey& key, Interpolation mode)
    : key(key), oldMode(key.getInterpolation()), newMode(mode) {}

void SetKeyInterpolation::apply() {
  if (!key.setInterpolation(newMode))
    throw kesh::Exception("Cannot change the interpolation of the key");
}

void SetKeyInterpolation::revert() {
  (void)key.setInterpolation(oldMode);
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

}  // namespace tovel::show::edit
