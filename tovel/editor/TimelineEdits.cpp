// The timeline's edits beyond a single drag: deleting, copying, cutting,
// pasting and duplicating the selection, the key selection and its rubber
// band, interpolation modes, and putting the selection back after the
// history moved.
#include <tovel/editor/Timeline.h>
#include <tovel/editor/KeyChords.h>
#include <tovel/editor/EffectTrack.h>
#include <tovel/editor/PropertyTrack.h>
#include <tovel/editor/TimelineRuler.h>

#include <tovel/editor/TimelineDrawing.h>

#include <tovel/show/Effect.h>
#include <tovel/show/EditCommands.h>
#include <tovel/show/EffectCopy.h>
#include <tovel/show/History.h>
#include <tovel/show/Property.h>
#include <tovel/show/Show.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_set>

namespace tovel::editor {

using drawing::em;

// Tries the marker first, then keys, then the effect, and deletes only the first kind it finds. It
// refuses while the history is grouping, because each deletion has to be a step of its own.
bool Timeline::deleteSelection() {
  if (history.isGrouping())
    return false;
  if (const std::string marker = getSelectedMarker(); !marker.empty()) {
    // The name was copied out above, so the selection can be emptied before the marker goes.
    selectMarker(std::string());
    history.perform(std::make_unique<show::edit::DeleteMarker>(*show, marker));
    return true;
  }
  if (std::vector<PropertyKey*> keys = getSelectedKeys(); !keys.empty()) {
    auto group = std::make_unique<show::CommandGroup>();
    for (PropertyKey* key : keys)
      group->add(std::make_unique<show::edit::DeleteKey>(*key));
    // Taken before the selection is cleared, so that an undo can bring these keys back as
    // selected. Clearing before the step runs keeps the timeline from holding pointers to keys
    // that are being deleted.
    const show::Selection before = getHistorySelection();
    selectKeys({});
    history.perform(std::move(group), before, show::Selection());
    return true;
  }
  if (!selection)
    return false;
  EffectTrack* track = selection;
  Effect* effect = &track->getEffect();
  // The bar refers to the effect, so it leaves the list and is destroyed first. The effect's
  // address was read from it above, since the track can't be asked afterwards. Listeners of the
  // signal then already find no selection.
  tracks.erase(std::find(tracks.begin(), tracks.end(), track));
  delete track;
  selection = nullptr;
  selectionChangedSignal.emit(*this);
  // The step keeps the effect, out of the show, for an undo.
  history.perform(std::make_unique<show::edit::DeleteEffect>(*effect), effect, nullptr);
  return true;
}

// Stores names, values and times rather than pointers, so the clipboard survives the deletion of
// its keys. Times count from the earliest key, whatever the order of selection: keys at 4, 2.5 and
// 3 seconds get offsets 1.5, 0 and 0.5.
bool Timeline::copyKeys() {
  std::vector<PropertyKey*> keys = getSelectedKeys();
  if (keys.empty())
    return false;
  double earliest = keys.front()->getTime();
  for (const PropertyKey* key : keys)
    earliest = std::min(earliest, key->getTime());
  // The clipboard holds either keys or an effect, so filling one empties the other. An empty key
  // selection has returned before this and leaves the clipboard as it was.
  copiedKeys.clear();
  copiedEffect.reset();
  for (const PropertyKey* key : keys) {
    const Property& property = key->getProperty();
    copiedKeys.push_back(CopiedKey{property.getEffect().getName(), property.getName(), key->getTime() - earliest,
                                   key->getValueText(), key->getInterpolation(), key->getTangents()});
  }
  return true;
}

bool Timeline::copySelection() {
  if (copyKeys())
    return true;
  Effect* effect = getSelectedEffect();
  if (!effect)
    return false;
  try {
    kesh::Ptr<Effect> copy = show::copyEffect(*effect);
    if (!copy)
      return false;  // the type has logged why
    // Reached only once the copy exists: a failed copy leaves the earlier clipboard usable.
    copiedKeys.clear();
    copiedEffect = std::move(copy);
    return true;
  } catch (const kesh::Exception& e) {
    kesh::Log::error("Cannot copy effect %s: %s", effect->getName().c_str(), e.what());
    return false;
  }
}

// The order of the tests matters. Grouping is checked first, because deleteSelection would refuse
// then and the clipboard would have been replaced for nothing; and nothing is deleted unless the
// copy succeeded.
bool Timeline::cutSelection() {
  return !history.isGrouping() && copySelection() && deleteSelection();
}

// Looks up every target property before making a key, so one missing effect or property cancels
// the whole paste with the show and the history untouched.
bool Timeline::paste() {
  if (history.isGrouping())
    return false;
  if (!copiedKeys.empty()) {
    std::vector<NewKey> keys;
    for (const CopiedKey& copied : copiedKeys) {
      Effect* effect = show->findEffect(copied.effect);
      Property* property = effect ? effect->findProperty(copied.property) : nullptr;
      if (!property) {
        kesh::Log::error("Cannot paste keys: effect %s with property %s is not in the show", copied.effect.c_str(),
                         copied.property.c_str());
        return false;
      }
      // The playhead in the effect's own time.
      double start = 0.0;
      // Starts are relative to the parent, so the sum up to the root gives the show time of the
      // effect's own zero. An effect at 5 in a level at 10 starts at 15; with the playhead at 20,
      // a key of offset 0.5 gets time 5.5.
      for (const Effect* e = effect; e; e = e->getParent())
        start += e->getStart();
      keys.push_back(
          NewKey{property, ruler->getTime() - start + copied.offset, copied.value, copied.mode, copied.tangents});
    }
    return pasteKeys(keys);
  }
  if (!copiedEffect)
    return false;
  // The playhead is turned into level time and held at 0 or later. The child count as index puts
  // the copy after the last child.
  return addEffectCopy(*copiedEffect, std::max(ruler->getTime() - getLevelStart(), 0.0), parent->getChildren().size(),
                       "paste");
}

// Works from the selection directly and leaves the clipboard alone. Keys at 2, 3 and 5 seconds
// have a span of 3, so their copies get 5, 6 and 8.
bool Timeline::duplicateSelection() {
  if (history.isGrouping())
    return false;
  if (std::vector<PropertyKey*> keys = getSelectedKeys(); !keys.empty()) {
    double first = keys.front()->getTime(), last = first;
    for (const PropertyKey* key : keys) {
      first = std::min(first, key->getTime());
      last = std::max(last, key->getTime());
    }
    // Keys of one moment have no span: a second apart, so that the copies
    // can be seen and picked.
    const double span = last > first ? last - first : 1.0;
    std::vector<NewKey> copies;
    for (const PropertyKey* key : keys)
      copies.push_back(NewKey{&key->getProperty(), key->getTime() + span, key->getValueText(), key->getInterpolation(),
                              key->getTangents()});
    return pasteKeys(copies);
  }
  Effect* effect = getSelectedEffect();
  if (!effect)
    return false;
  // An effect's start and duration are both in its parent's time, so their sum is the level time
  // at which it ends.
  return addEffectCopy(*effect, effect->getStart() + effect->getDuration(), effect->getSiblingIndex() + 1,
                       "duplicate");
}

// Performs one CreateKey per entry inside a history group, so a single undo removes them all. The
// properties must be valid; callers resolve them first. The closing refresh rebuilds the tracks
// and selects the new keys.
bool Timeline::pasteKeys(const std::vector<NewKey>& keys) {
  history.beginGroup(getHistorySelection());
  std::vector<PropertyKey*> made;
  for (const NewKey& key : keys) {
    auto command = std::make_unique<show::edit::CreateKey>(*key.property, key.time, key.value, key.mode, key.tangents);
    show::edit::CreateKey& create = *command;
    history.perform(std::move(command));
    // The key is asked for only after the command was performed. The reference stays usable after
    // the move, since moving the unique_ptr changes the owner and not the command's address.
    made.push_back(create.getKey());
  }
  show::Selection after(made);
  history.endGroup(after);
  refresh(after);
  return true;
}

// Everything that can fail comes before the history is touched: copying, freeing the names and the
// depth check. A false return therefore leaves the show as it was, and the unused copy is released
// with its Ptr.
bool Timeline::addEffectCopy(const Effect& source, double start, std::size_t index, const char* action) {
  kesh::Ptr<Effect> copy;
  try {
    copy = show::copyEffect(source);
    if (!copy)
      return false;  // the type has logged why
    // Done while the copy is still detached, so its names are compared with those in the show and
    // not with themselves.
    show::makeNamesUnique(*copy, show->getRoot());
  } catch (const kesh::Exception& e) {
    kesh::Log::error("Cannot %s effect %s: %s", action, source.getName().c_str(), e.what());
    return false;
  }
  // Pasting a subtree into a deep level could exceed the nesting limit even though its source
  // fitted where it was.
  if (!parent->canHold(*copy)) {
    kesh::Log::error("Cannot %s effect %s: effects nest at most %zu levels deep", action, source.getName().c_str(),
                     Effect::MAX_DEPTH);
    return false;
  }
  copy->setStart(start);
  auto command = std::make_unique<show::edit::CreateEffect>(*parent, std::move(copy), index);
  // Fetched before the command is handed to the history, which owns it from then on; the effect is
  // needed for the recorded selection and the refresh.
  Effect& effect = command->getEffect();
  history.perform(std::move(command), getHistorySelection(), &effect);
  refresh(&effect);
  return true;
}

std::vector<PropertyKey*> Timeline::getSelectedKeys() const {
  return keepShown(selectedKeys);
}

// Compares addresses only, so it may be asked about a key that is gone. It doesn't tell whether
// the key still exists; isShown does that.
bool Timeline::isKeySelected(const PropertyKey* key) const {
  return key && std::find(selectedKeys.begin(), selectedKeys.end(), key) != selectedKeys.end();
}

bool Timeline::isShown(const PropertyKey* key) const {
  return key && !keepShown({const_cast<PropertyKey*>(key)}).empty();
}

std::vector<PropertyKey*> Timeline::keepShown(const std::vector<PropertyKey*>& keys) const {
  // Compares pointers only: a key may have been deleted. One pass over the
  // level's keys whatever the number asked about, so that a selection of
  // a whole long track costs what the track holds, not its square; only
  // properties with handles can hold a key that was handed out.
  std::vector<PropertyKey*> kept;
  if (keys.empty() || !parent)
    return kept;
  std::unordered_set<const PropertyKey*> asked(keys.begin(), keys.end()), found;
  // A null among the keys is dropped here and so can't be reported as shown.
  asked.erase(nullptr);
  for (const Property* property : parent->getProperties())
    for (const PropertyKey* key : property->getMadeKeys())
      if (asked.count(key))
        found.insert(key);
  // Walks the caller's list to keep its order. Erasing on the first match makes a repeated key
  // fail the second time, so A, B, A yields A, B.
  for (PropertyKey* key : keys)
    if (found.erase(key))
      kept.push_back(key);
  return kept;
}

// All changes of the key selection here pass through this method, which filters out keys that
// aren't on this level.
void Timeline::selectKeys(const std::vector<PropertyKey*>& keys) {
  selectedKeys = keepShown(keys);
  // An anchor that is no longer selected can't start a Shift range, so the last selected key takes
  // its place. Callers that want another anchor set it after this call.
  if (!isKeySelected(anchorKey))
    anchorKey = selectedKeys.empty() ? nullptr : selectedKeys.back();
  // Keys exclude a selected effect or marker. An empty list leaves those alone, so clearing keys
  // doesn't deselect a bar.
  if (!selectedKeys.empty() && (selection || !selectedMarker.empty()))
    select(nullptr);
}

show::Selection Timeline::getHistorySelection() const {
  std::vector<PropertyKey*> keys = getSelectedKeys();
  if (!keys.empty())
    return show::Selection(std::move(keys));
  return show::Selection(getSelectedEffect());
}

void Timeline::refresh(Effect* selected) {
  refresh(show::Selection(selected));
}

// Picks the level first, then rebuilds its tracks, then selects, because bars and keys can only be
// selected on the level that is shown. A restored effect takes precedence over restored keys.
void Timeline::refresh(const show::Selection& restored) {
  Effect& top = show->getRoot();
  // The current level may have been taken out of the show by the step; its root is then no longer
  // the show's, and the top is shown instead.
  Effect* level = parent && &parent->getRoot() == &top ? parent : &top;
  Effect* selected = restored.effect;
  // The root has no parent level in which it could be shown as a bar, so it can't be selected.
  if (selected && (&selected->getRoot() != &top || !selected->getParent()))
    selected = nullptr;
  // Recorded keys are in the show whenever the history stands where they
  // were recorded (show::History); those of another tree are ignored.
  std::vector<PropertyKey*> keys;
  if (!selected)
    for (PropertyKey* key : restored.keys)
      if (key->isAttached() && &key->getProperty().getEffect().getRoot() == &top &&
          (keys.empty() || &key->getProperty().getEffect() == &keys.front()->getProperty().getEffect()))
        keys.push_back(key);
  // An effect is shown as a bar in its parent's level, while keys are shown in the level of the
  // effect that owns them.
  if (selected)
    level = selected->getParent();
  else if (!keys.empty())
    level = &keys.front()->getProperty().getEffect();
  // Rebuilt even at the same level: effects and keys came and went.
  parent = nullptr;
  setParent(*level);
  for (UI::Widget* track : tracks)
    if (auto* effectTrack = dynamic_cast<EffectTrack*>(track); effectTrack && &effectTrack->getEffect() == selected)
      select(effectTrack);
  if (!keys.empty())
    selectKeys(keys);
}

// A property that isn't interpolated accepts STEP alone. True means the key has the mode, even if
// it had it already.
bool Timeline::setKeyInterpolation(PropertyKey& key, Interpolation mode) {
  if (!key.getProperty().isInterpolated() && mode != Interpolation::STEP)
    return false;
  // Choosing the mode a key already has is no step of the history.
  if (key.getInterpolation() != mode) {
    const show::Selection selected = getHistorySelection();
    history.perform(std::make_unique<show::edit::SetKeyInterpolation>(key, mode), selected, selected);
  }
  return true;
}

// The next mode comes from this key alone: if it is linear, all selected keys that can take it
// become smooth, whatever they had before.
bool Timeline::cycleKeyInterpolation(PropertyKey& key) {
  return key.getProperty().isInterpolated() &&
         setSelectionInterpolation(key, show::nextInterpolation(key.getInterpolation()));
}

bool Timeline::setSelectionInterpolation(PropertyKey& key, Interpolation mode) {
  std::vector<PropertyKey*> keys = getSelectedKeys();
  if (keys.size() < 2 || std::find(keys.begin(), keys.end(), &key) == keys.end() || history.isGrouping())
    return setKeyInterpolation(key, mode);
  if (!key.getProperty().isInterpolated() && mode != Interpolation::STEP)
    return false;
  // Only keys that would change get a command, and an empty group is not performed, so the history
  // gains no step without effect.
  auto group = std::make_unique<show::CommandGroup>();
  for (PropertyKey* each : keys)
    if (each->getInterpolation() != mode && (each->getProperty().isInterpolated() || mode == Interpolation::STEP))
      group->add(std::make_unique<show::edit::SetKeyInterpolation>(*each, mode));
  if (!group->isEmpty()) {
    const show::Selection selected = getHistorySelection();
    history.perform(std::move(group), selected, selected);
  }
  return true;
}

// Scans all candidate times, since keys of several properties come in no common order. With the
// playhead at 5 and keys at 2, 4.5, 5.00005 and 7, a jump back goes to 4.5 and a jump forward to
// 7.
bool Timeline::jumpToKey(int direction) {
  // Show times of the candidate keys: a level's key times count from the
  // level's start, a child's from the child's start within the level.
  std::vector<double> times;
  auto collect = [&times](const Property& property, double offset) {
    for (std::size_t i = 0; i < property.getKeyCount(); i++)
      times.push_back(offset + property.getKeyTime(i));
  };
  if (keyTrack) {
    collect(keyTrack->getProperty(), getLevelStart());
  } else if (Effect* effect = getSelectedEffect()) {
    for (const Property* property : effect->getProperties())
      collect(*property, getLevelStart() + effect->getStart());
  }
  // Within a ten-thousandth of a second is at the key: the next jump goes
  // on past it.
  constexpr double near = 1e-4;
  const double now = ruler->getTime();
  bool found = false;
  double best = 0.0;
  for (double t : times) {
    if (direction < 0 ? t < now - near && (!found || t > best) : t > now + near && (!found || t < best)) {
      best = t;
      found = true;
    }
  }
  if (!found)
    return false;
  // The ruler is set before the signal, so that listeners read the new time from it.
  ruler->setTime(best);
  timeChangedSignal.emit(*this);
  return true;
}

// Decides by what is under the pointer, then by Ctrl before Shift. A Shift press without a
// selected anchor on this same track falls through to the plain press.
void Timeline::pressTrack(PropertyTrack& track, PropertyKey* key) {
  const unsigned modifiers = getHeldModifiers();
  const bool control = (modifiers & CONTROL) != 0;
  const bool shift = (modifiers & SHIFT) != 0;
  pendingKey = nullptr;
  if (!key) {
    // Ctrl may begin a rubber band, which keeps or replaces the selection
    // itself; a plain press starts afresh.
    if (!control)
      selectKeys({});
    return;
  }
  std::vector<PropertyKey*> keys = getSelectedKeys();
  if (control) {
    auto at = std::find(keys.begin(), keys.end(), key);
    if (at != keys.end())
      keys.erase(at);
    else
      keys.push_back(key);
    selectKeys(keys);
    anchorKey = key;
  } else if (shift && isKeySelected(anchorKey) && isShown(anchorKey) &&
             &anchorKey->getProperty() == &track.getProperty()) {
    // The range is by time and includes both ends, in whichever direction the click lies. With
    // keys at 1, 2, 3, 5 and 6, an anchor at 2 and a click at 5 select 2, 3 and 5.
    const double from = std::min(anchorKey->getTime(), key->getTime());
    const double to = std::max(anchorKey->getTime(), key->getTime());
    std::vector<PropertyKey*> range;
    const Property& property = track.getProperty();
    for (std::size_t i = 0; i < property.getKeyCount(); i++)
      if (property.getKeyTime(i) >= from && property.getKeyTime(i) <= to)
        range.push_back(property.getKey(i));
    // The anchor stays put, so a further Shift+click stretches or shrinks the range from the same
    // key.
    PropertyKey* anchor = anchorKey;
    selectKeys(range);
    anchorKey = anchor;
  } else if (isKeySelected(key) && keys.size() > 1) {
    // The selection is left whole for a possible drag; releaseTrack narrows it to this key unless
    // keyDragBegun has cleared the pending key.
    pendingKey = key;
  } else {
    selectKeys({key});
    anchorKey = key;
  }
}

// Acts only if the button is released over the pressed key and that key is still shown, as it may
// have gone since the press.
void Timeline::releaseTrack(PropertyTrack&, PropertyKey* key) {
  if (pendingKey && key == pendingKey && isShown(key)) {
    selectKeys({key});
    anchorKey = key;
  }
  pendingKey = nullptr;
}

// Remembers the keys the band adds to. Without `adding` that list is empty, and the old selection
// is dropped at once.
void Timeline::beginBand(const kesh::Vector2& from, bool adding) {
  banding = true;
  bandFrom = bandTo = from;
  bandBase = adding ? getSelectedKeys() : std::vector<PropertyKey*>();
  selectKeys(bandBase);
}

void Timeline::moveBand(const kesh::Vector2& to) {
  if (!banding)
    return;
  bandTo = to;
  kesh::Rectangle band;
  (void)getBand(band);
  const float low = band.position.y, high = band.position.y + band.size.y;
  const float left = band.position.x, right = band.position.x + band.size.x;
  // Each move starts again from the base, so keys drop out when the band shrinks away from them. A
  // key both in the base and under the band is listed twice here, and selectKeys keeps it once.
  std::vector<PropertyKey*> keys = bandBase;
  const float m = getScale();
  for (UI::Widget* widget : tracks) {
    auto* track = dynamic_cast<PropertyTrack*>(widget);
    if (!track)
      continue;
    const kesh::Rectangle& area = track->getGlobalArea();
    if (area.position.y + area.size.y < low || area.position.y > high)
      continue;
    // A key counts when the band touches its drawn square. Only those
    // get handles.
    const Property& property = track->getProperty();
    for (std::size_t i = 0; i < property.getKeyCount(); i++) {
      // At 32 pixels per second, a view start of 2 and a key at 5 seconds, the centre lies 96
      // pixels from the track's left edge. With an em of 16, the band touches it from 88 to 104.
      const float centre = area.position.x + m * float(property.getKeyTime(i) - viewStart);
      if (centre + em() / 2.f >= left && centre - em() / 2.f <= right)
        keys.push_back(property.getKey(i));
    }
  }
  selectKeys(keys);
}

// Only the band's own state ends; the keys chosen by the last move stay selected.
void Timeline::endBand() {
  banding = false;
  bandBase.clear();
}

// Sorts the corners, so the size is never negative whichever way the band is dragged: from (100,
// 50) to (40, 80) gives position (40, 50) and size (60, 30). Without a band, `area` is left
// untouched.
bool Timeline::getBand(kesh::Rectangle& area) const {
  if (!banding)
    return false;
  area = kesh::Rectangle(std::min(bandFrom.x, bandTo.x), std::min(bandFrom.y, bandTo.y),
                         std::abs(bandTo.x - bandFrom.x), std::abs(bandTo.y - bandFrom.y));
  return true;
}

}  // namespace tovel::editor
