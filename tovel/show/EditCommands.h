#pragma once

#include <tovel/show/Command.h>
#include <tovel/show/Interpolation.h>
#include <tovel/show/Marker.h>
#include <tovel/show/Property.h>
#include <tovel/show/Tempo.h>

#include <kesh/Path.h>
#include <kesh/Ptr.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace tovel::show {

class Effect;
class FloatKey;
class Property;
class PropertyKey;
class Show;

// The edits the editor makes to a show, each a Command for History. Every
// constructor takes the show as it stands before apply(); the caller has
// checked that the edit can be made (a free name, a sibling to swap with):
// apply() throws kesh::Exception where it cannot. Effects and keys that
// an edit takes out of the show live on inside the command, detached, and
// come back at the very place they had.
namespace edit {

// Adds a new effect as the last child of `parent`, or at `index` among its
// children. Taken out on revert and owned by the command until apply()
// puts it back. Its name (and its subtree's) must be free in the show.
class CreateEffect : public Command {
public:
  CreateEffect(Effect& parent, kesh::Ptr<Effect> effect);
  CreateEffect(Effect& parent, kesh::Ptr<Effect> effect, std::size_t index);
  ~CreateEffect() override;
  Effect& getEffect() const { return *effect; }
  void apply() override;
  void revert() override;

private:
  Effect& parent;
  Effect* effect;
  kesh::Ptr<Effect> owned;
  std::size_t index = 0;
};

// Takes an effect and its subtree out of the show; revert puts it back
// among its siblings where it stood, with its name, children and keys.
class DeleteEffect : public Command {
public:
  explicit DeleteEffect(Effect& effect);
  ~DeleteEffect() override;
  void apply() override;
  void revert() override;

private:
  Effect& effect;
  Effect* parent;
  kesh::Ptr<Effect> owned;
  std::size_t index = 0;
};

// The name must be free in the show (or the effect's own).
class RenameEffect : public Command {
public:
  RenameEffect(Effect& effect, const std::string& name);
  void apply() override;
  void revert() override;

private:
  void set(const std::string& name);
  Effect& effect;
  std::string oldName;
  std::string newName;
};

// Moving a bar changes the start; resizing it the start or the duration.
// Later changes of the same effect merge into one.
class SetEffectTimes : public Command {
public:
  SetEffectTimes(Effect& effect, double start, double duration);
  void apply() override;
  void revert() override;
  bool merge(Command& next) override;

private:
  Effect& effect;
  double oldStart, oldDuration;
  double newStart, newDuration;
};

// One place up (-1) or down (+1) among the siblings; there must be a
// sibling on that side.
class MoveEffectAmongSiblings : public Command {
public:
  MoveEffectAmongSiblings(Effect& effect, int delta);
  void apply() override;
  void revert() override;

private:
  Effect& effect;
  int delta;
};

// A new key, as Property::createKey makes it, with the property's default
// mode or the one given (a copied key). getKey() is valid after the first
// apply(). Merges the moves of its own key that follow (a key made and
// dragged in one go).
class CreateKey : public Command {
public:
  CreateKey(Property& property, double time, const std::string& value);
  CreateKey(Property& property, double time, const std::string& value, Interpolation mode);
  // A key made with these tangents (a copy of another key's shape).
  CreateKey(Property& property, double time, const std::string& value, Interpolation mode,
            const KeyTangents& tangents);
  ~CreateKey() override;
  PropertyKey* getKey() const { return key; }
  void apply() override;
  void revert() override;
  bool merge(Command& next) override;

private:
  Property& property;
  double time;
  std::string value;
  Interpolation mode;
  bool modeGiven = false;
  KeyTangents tangents;
  PropertyKey* key = nullptr;
  bool attached = false;
  std::size_t index = 0;
};

class DeleteKey : public Command {
public:
  explicit DeleteKey(PropertyKey& key);
  ~DeleteKey() override;
  void apply() override;
  void revert() override;

private:
  PropertyKey& key;
  bool attached = true;
  std::size_t index = 0;
};

// Moves a key as PropertyKey::setTime does; revert puts it back at its old
// time and its old place among keys of equal time. Later moves of the same
// key merge into one.
class MoveKey : public Command {
public:
  MoveKey(PropertyKey& key, double time);
  PropertyKey& getKey() const { return key; }
  void apply() override;
  void revert() override;
  bool merge(Command& next) override;

private:
  PropertyKey& key;
  double oldTime;
  std::size_t oldIndex;
  double newTime;
  std::size_t newIndex = 0;
  bool placed = false;
};

// Moves several keys (of one or more properties, each key once) at once,
// each to its own time: a drag of selected keys. The keys go before the
// keys already at their new times; keys sent to one moment stand in the
// order given. Revert puts every key back at its old time and exact
// place; a later MoveKeys of the same keys, in the same order, merges
// into one.
class MoveKeys : public Command {
public:
  MoveKeys(std::vector<PropertyKey*> keys, std::vector<double> times);
  void apply() override;
  void revert() override;
  bool merge(Command& next) override;

private:
  struct Moved {
    PropertyKey* key;
    double oldTime, newTime;
    std::size_t oldIndex = 0, newIndex = 0;
  };
  // Takes every key out, sets its time, and puts the keys back at their
  // indexes in rising order: the arrangement they were recorded in.
  void arrange(bool forward);
  std::vector<Moved> moved;
  bool placed = false;
};

// Where a key stands and what it holds, as a curve shows it: its time, its
// number components (those past the property's count are 0) and its
// tangents.
struct KeyShape {
  double time = 0.0;
  std::array<float, KeyTangents::MAX_COMPONENTS> values{};
  KeyTangents tangents;
  bool operator==(const KeyShape&) const = default;
};
// The shape of an attached key.
KeyShape getKeyShape(const PropertyKey& key);

// A key's time, value and tangents at once: a drag of a key or of one of
// its tangent handles in the graph view. Moves as MoveKey does; revert
// puts the key back at its old time, place, value and tangents. Later
// shapes of the same key merge into one, so a drag is one step and the
// tangents it changed undo with it.
class ShapeKey : public Command {
public:
  ShapeKey(PropertyKey& key, const KeyShape& shape);
  PropertyKey& getKey() const { return key; }
  void apply() override;
  void revert() override;
  bool merge(Command& next) override;

private:
  // The value and the tangents; the time is placed by the caller.
  void setContents(const KeyShape& shape);
  PropertyKey& key;
  KeyShape oldShape, newShape;
  std::size_t oldIndex;
  std::size_t newIndex = 0;
  bool placed = false;
};

// A float key's value; later values of the same key merge into one.
class SetFloatKeyValue : public Command {
public:
  SetFloatKeyValue(FloatKey& key, float value);
  void apply() override;
  void revert() override;
  bool merge(Command& next) override;

private:
  FloatKey& key;
  float oldValue;
  float newValue;
};

// A key's value as its text (PropertyKey::setValueText): names, words,
// points, colours, any kind of key. Reverting sets the text the key gave
// before (a float key's comes back to six decimals).
class SetKeyValueText : public Command {
public:
  SetKeyValueText(PropertyKey& key, const std::string& text);
  void apply() override;
  void revert() override;

private:
  PropertyKey& key;
  std::string oldText;
  std::string newText;
};

// A key's interpolation mode. A key of a property that is not
// interpolated takes no mode but STEP: apply() throws for any other.
class SetKeyInterpolation : public Command {
public:
  SetKeyInterpolation(PropertyKey& key, Interpolation mode);
  void apply() override;
  void revert() override;

private:
  PropertyKey& key;
  Interpolation oldMode;
  Interpolation newMode;
};

// How a property follows the music (PropertyDriver); a driver whose input
// is NONE removes the one there is, and revert puts back the one before.
// The property must be able to follow (Property::canBeDriven) and the
// driver valid.
class SetPropertyDriver : public Command {
public:
  SetPropertyDriver(Property& property, const PropertyDriver& driver);
  void apply() override;
  void revert() override;

private:
  Property& property;
  PropertyDriver oldDriver;
  PropertyDriver newDriver;
};

class SetShowTitle : public Command {
public:
  SetShowTitle(Show& show, const std::string& title);
  void apply() override;
  void revert() override;

private:
  Show& show;
  std::string oldTitle, newTitle;
};

class SetShowMusic : public Command {
public:
  SetShowMusic(Show& show, const kesh::Path& music);
  void apply() override;
  void revert() override;

private:
  Show& show;
  kesh::Path oldMusic, newMusic;
};

class SetShowTempo : public Command {
public:
  // A tempo with bpm 0 removes it.
  SetShowTempo(Show& show, const Tempo& tempo);
  void apply() override;
  void revert() override;

private:
  Show& show;
  Tempo oldTempo, newTempo;
};

// The loop region; an empty region (0, 0) removes it. Later changes merge
// into one (a drag on the ruler).
class SetLoopRegion : public Command {
public:
  SetLoopRegion(Show& show, const LoopRegion& region);
  void apply() override;
  void revert() override;
  bool merge(Command& next) override;

private:
  Show& show;
  LoopRegion oldRegion, newRegion;
};

// A new marker among the show's markers (see Show::addMarker); its name
// must be free.
class AddMarker : public Command {
public:
  AddMarker(Show& show, const Marker& marker);
  void apply() override;
  void revert() override;

private:
  Show& show;
  Marker marker;
};

// Takes the marker of that name out; revert puts it back at its place.
class DeleteMarker : public Command {
public:
  DeleteMarker(Show& show, const std::string& name);
  void apply() override;
  void revert() override;

private:
  Show& show;
  Marker marker;
  std::size_t index = 0;
};

// The new name must be free among the markers.
class RenameMarker : public Command {
public:
  RenameMarker(Show& show, const std::string& name, const std::string& newName);
  void apply() override;
  void revert() override;

private:
  void rename(const std::string& from, const std::string& to);
  Show& show;
  std::string oldName, newName;
};

// Moves a marker to a new time, after the markers already there; revert
// puts it back at its old place. Later moves of the same marker merge.
class MoveMarker : public Command {
public:
  MoveMarker(Show& show, const std::string& name, double time);
  void apply() override;
  void revert() override;
  bool merge(Command& next) override;

private:
  Show& show;
  std::string name;
  double oldTime = 0.0, newTime;
  std::size_t oldIndex = 0;
};

}  // namespace edit

}  // namespace tovel::show
