#pragma once

#include <kesh/Trackable.h>
#include <tovel/show/Interpolation.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tovel::show {

class Effect;
class PropertyKey;

// A named, animated value of one effect. Owns its keys, which stay sorted
// by time; among equal times the key inserted or moved last comes first
// (appendKey excepted). Key times lie within [0, Effect::MAX_TIME].
// Registers itself with its effect on construction and leaves on
// destruction.
class Property {
public:
  Property(const std::string& name, Effect& effect);
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;
  virtual ~Property();

  // A new key of this property's kind at max(time, 0) (and at most
  // Effect::MAX_TIME), its value parsed from the text; it goes before the
  // keys already at that time. The key belongs to the property.
  virtual PropertyKey* createKey(double time, const std::string& value) = 0;
  // As createKey, but the new key goes after the keys already at its
  // time: keys read from a file in their order stand in that order, so a
  // cut (two keys at one moment) survives saving and reading again.
  PropertyKey* appendKey(double time, const std::string& value);

  const std::string& getName() const { return name; }
  Effect& getEffect() const { return effect; }
  const std::vector<PropertyKey*>& getKeys() const { return keys; }
  // Whether its keys' interpolation modes matter. A property that is not
  // interpolated (textures) holds each key's value up to the next key, and
  // its keys are STEP and stay so.
  virtual bool isInterpolated() const { return true; }

  // For edits that undo (show::History): a key taken out with detachKey
  // lives on, owned by the caller, until attachKey puts it back at the
  // index it had or it is deleted (then it leaves no trace here).
  // Position of the key among the keys; throws kesh::Exception for a key
  // not attached to this property.
  std::size_t indexOf(const PropertyKey& key) const;
  // Takes the key out; returns the index it had.
  std::size_t detachKey(PropertyKey& key);
  // Puts a detached key of this property back at `index`; throws
  // kesh::Exception when that breaks the order by time.
  void attachKey(PropertyKey& key, std::size_t index);
  // Moves an attached key to `time` at exactly `index` among the keys
  // (the order among equal times included); throws as attachKey.
  void placeKey(PropertyKey& key, double time, std::size_t index);

protected:
  // Index of the first key later than `time`; the key count when none is.
  // Inline: at a handful of keys the call itself would cost as much as
  // the search.
  std::size_t findLaterKey(double time) const {
    const double* first = times.data();
    const std::size_t count = times.size();
    if (count <= LINEAR_SCAN_LIMIT) {
      std::size_t i = 0;
      while (i < count && !(first[i] > time))
        i++;
      return i;
    }
    return std::size_t(std::upper_bound(first, first + count, time) - first);
  }

private:
  // Below this many keys a forward scan beats binary search.
  static constexpr std::size_t LINEAR_SCAN_LIMIT = 16;

  friend class PropertyKey;
  void insertKey(PropertyKey* key);
  void removeKey(PropertyKey* key);

  Effect& effect;
  std::string name;
  std::vector<PropertyKey*> keys;
  // The keys' times, kept beside them so that lookups read one compact
  // array instead of chasing a pointer per comparison.
  std::vector<double> times;
};

// One keyframe. Slots bound to a key die with it. Its interpolation mode
// says how the value moves from it to the next key: LINEAR for a new key
// of an interpolated property, STEP for any other.
class PropertyKey : public kesh::Trackable {
public:
  // Inserts itself into the property at time max(time, 0), at most
  // Effect::MAX_TIME.
  explicit PropertyKey(Property& property, double time = 0.0);
  ~PropertyKey() override;

  virtual std::string getValueText() const = 0;
  virtual void setValueText(const std::string& text) = 0;

  double getTime() const { return time; }
  // Sets max(time, 0), at most Effect::MAX_TIME, and moves the key to its
  // sorted place: before the other keys at that time. On a detached key
  // (Property::detachKey) only the time changes.
  void setTime(double newTime);
  Property& getProperty() const { return property; }
  bool isAttached() const { return attached; }

  Interpolation getInterpolation() const { return interpolation; }
  // A plain change of the model, no more. False, and the key unchanged,
  // for a mode other than STEP on a property that is not interpolated.
  bool setInterpolation(Interpolation mode);

private:
  friend class Property;
  Property& property;
  double time = 0.0;
  Interpolation interpolation;
  bool attached = false;
};

// A property whose keys are of class K holding values of type V.
template <typename K, typename V>
class PropertyTemplate : public Property {
public:
  using Property::Property;

  virtual V getDefaultValue() const = 0;
  virtual V interpolate(const K& a, const K& b, float t) const = 0;

  // Holds the first key's value before it and the last key's after it;
  // at a key's exact time that key's value. Between two keys the earlier
  // one's mode shapes the way: a LINEAR key costs two comparisons more
  // than no modes at all (bench/PropertyBench), a STEP key skips
  // interpolate().
  V getValue(double time) const {
    const auto& all = getKeys();
    if (all.empty())
      return getDefaultValue();
    std::size_t i = findLaterKey(time);
    if (i == 0)
      return static_cast<const K*>(all.front())->getValue();
    if (i == all.size())
      return static_cast<const K*>(all.back())->getValue();
    const K& a = *static_cast<const K*>(all[i - 1]);
    const Interpolation mode = a.getInterpolation();
    if (mode == Interpolation::STEP)
      return a.getValue();
    const K& b = *static_cast<const K*>(all[i]);
    float t = float((time - a.getTime()) / (b.getTime() - a.getTime()));
    if (mode != Interpolation::LINEAR)
      t = shapeInterpolation(mode, t);
    return interpolate(a, b, t);
  }

  // The key goes straight to its sorted place: the same order as
  // inserting it at 0 and moving it, without the two extra shifts.
  PropertyKey* createKey(double time, const std::string& value) override {
    K* key = new K(*this, time);
    key->setValueText(value);
    return key;
  }
};

}  // namespace tovel::show
