#pragma once

#include <kesh/Exception.h>
#include <kesh/Trackable.h>
#include <tovel/show/Interpolation.h>
#include <tovel/show/PropertyDriver.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace tovel::show {

class Effect;
class PropertyKey;

// A key's tangents: how they are found and, for a mode that stores them
// (storesSlopes), the slopes in value units per second, component by
// component. The slopes of the other modes are ignored and kept as 0.
struct KeyTangents {
  static constexpr unsigned MAX_COMPONENTS = 4;
  TangentMode mode = TangentMode::AUTO;
  std::array<float, MAX_COMPONENTS> in{};
  std::array<float, MAX_COMPONENTS> out{};

  // One side's slope of a component; an ALIGNED key's other side follows.
  void setSlope(unsigned component, bool outSide, float slope) {
    (outSide ? out : in)[component] = slope;
    if (mode == TangentMode::ALIGNED)
      (outSide ? in : out)[component] = slope;
  }
  bool operator==(const KeyTangents&) const = default;
};

// The number components of a value of type S, for curves: none for a kind
// that has none (text, a texture). FloatProperty.h, VectorProperty.h and
// ColorPropertyRGB.h give their kinds theirs.
template <typename S>
struct Components {
  static constexpr unsigned COUNT = 0;
  static float get(const S&, unsigned) { return 0.f; }
  static void set(S&, unsigned, float) {}
};

template <>
struct Components<float> {
  static constexpr unsigned COUNT = 1;
  static float get(const float& value, unsigned) { return value; }
  static void set(float& value, unsigned, float component) { value = component; }
};

// A named, animated value of one effect. Its keys are held by value in the
// property's own array (KeyStore), sorted by time; among equal times the
// key inserted or moved last comes first (appendKey and addKey excepted).
// Key times lie within [0, Effect::MAX_TIME].
//
// Keys are reached by index. Whoever holds on to a key (a selection, an
// undo step) does so through a PropertyKey handle, which follows its key
// as keys come and go. A key gets its handle when it is first asked for
// (getKey, or getKeys for all of them; once all have one, every new key
// gets one too). A property whose keys were only read and played never
// makes any, and a long track the editor shows has handles only for the
// keys it picked: a handle costs several times a key's record.
//
// Registers itself with its effect on construction and leaves on
// destruction.
class Property {
public:
  Property(const std::string& name, Effect& effect);
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;
  virtual ~Property();

  const std::string& getName() const { return name; }
  Effect& getEffect() const { return effect; }
  // Whether its keys' interpolation modes matter. A property that is not
  // interpolated (textures) holds each key's value up to the next key, and
  // its keys are STEP and stay so.
  virtual bool isInterpolated() const { return true; }

  // Keys by index, 0 the earliest.
  virtual std::size_t getKeyCount() const = 0;
  virtual double getKeyTime(std::size_t index) const = 0;
  virtual Interpolation getKeyInterpolation(std::size_t index) const = 0;
  // A plain change of the model, no more. False, and the key unchanged,
  // for a mode other than STEP on a property that is not interpolated.
  bool setKeyInterpolation(std::size_t index, Interpolation mode);
  virtual std::string getKeyValueText(std::size_t index) const = 0;

  // Curves. The number components of a key's value: 1 for a number, 2 or 3
  // for a point, 3 for a colour, 0 for a kind without numbers (which has no
  // tangents, and whose BEZIER keys go as LINEAR ones). A component's index
  // is below the count.
  virtual unsigned getComponentCount() const { return 0; }
  // A plain change of the model: no range.
  virtual float getKeyComponent(std::size_t index, unsigned component) const;
  virtual void setKeyComponent(std::size_t index, unsigned component, float value);
  // The component of the value the keys give at `time`: the curve, without
  // a driver.
  virtual float getComponentAt(double time, unsigned component) const;
  // AUTO with no slopes for a key never given others. A plain change of
  // the model; a kind without components keeps none.
  KeyTangents getKeyTangents(std::size_t index) const;
  void setKeyTangents(std::size_t index, const KeyTangents& tangents);
  // The slope a Bezier segment leaves the key with (out) or reaches it
  // with (in): the stored one, or the one its mode finds from the keys
  // around it. 0 for a kind without components.
  virtual float getKeySlope(std::size_t index, unsigned component, bool out) const;
  // The value parsed from the text, as the property's kind reads it.
  virtual void setKeyValueText(std::size_t index, const std::string& text) = 0;
  // A new key at max(time, 0) (at most Effect::MAX_TIME), its value parsed
  // from the text, after the keys already at its time: keys read from a
  // file in their order stand in that order, so a cut (two keys at one
  // moment) survives saving and reading again. Returns its index; makes no
  // handle unless the property already has them.
  std::size_t addKey(double time, const std::string& value);

  // As addKey, but the new key goes before the keys already at its time;
  // returns its handle.
  PropertyKey* createKey(double time, const std::string& value);
  // As addKey; returns the key's handle.
  PropertyKey* appendKey(double time, const std::string& value);
  // The handles of all keys, in key order (made now where missing).
  const std::vector<PropertyKey*>& getKeys() const;
  // The handle of the key at a valid `index`, made now if it has none; no
  // other key gets one.
  PropertyKey* getKey(std::size_t index) const;
  // The handles made so far, in key order, null for a key without one;
  // empty before the first. For look-ups that must not make any.
  const std::vector<PropertyKey*>& getMadeKeys() const { return handles; }
  // Whether a handle was ever asked for: until then no key of it can be
  // held.
  bool hasHandles() const { return handlesMade; }

  // Following the music as well as the keys (PropertyDriver): a kind with
  // number components can. The driver of a property that follows nothing
  // has the input NONE.
  bool canBeDriven() const { return getComponentCount() > 0; }
  bool isDriven() const { return driver != nullptr; }
  const PropertyDriver& getDriver() const;
  // A plain change of the model; a driver whose input is NONE removes the
  // one there is. Throws kesh::Exception for a driver that is not valid
  // (PropertyDriver::isValid), or one set on a kind that cannot be driven.
  void setDriver(const PropertyDriver& newDriver);
  // The driver's input now: the value the latest time pass of the effect's
  // show gave it; 0 for an effect in no show and a property without a
  // driver.
  float readDriverInput() const;

  // For edits that undo (show::History): a key taken out with detachKey
  // lives on in its handle, owned by the caller, until attachKey puts it
  // back at the index it had or the handle is deleted (then it leaves no
  // trace here).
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
  // The key array's own operations, for KeyStore. Indices are valid.
  // Where a key at `time` goes: before the keys at that time, or after.
  virtual std::size_t findKeyPlace(double time, bool afterEqualTimes) const = 0;
  // A key of the kind's default value.
  virtual void insertRecord(std::size_t index, double time, Interpolation mode) = 0;
  virtual void eraseRecord(std::size_t index) = 0;
  virtual void setRecordInterpolation(std::size_t index, Interpolation mode) = 0;
  // Move a key's value into its detached handle and back.
  virtual void takeValue(std::size_t index, PropertyKey& into) = 0;
  virtual void putValue(std::size_t index, PropertyKey& from) = 0;
  // A handle of the right kind for the key at `index`.
  virtual PropertyKey* makeHandle(std::size_t index) = 0;

private:
  friend class PropertyKey;
  // Inserts a new key (before or after the equal times) and gives it
  // `handle`, or one of its own once the property has handles.
  std::size_t insertKey(double time, bool afterEqualTimes, PropertyKey* handle);
  // Deletes the key of an attached handle that is going.
  void removeKey(PropertyKey& handle);
  // From the first handle asked for on, `handles` has an entry per key.
  void startHandles();
  // Handles from `first` on learn their new index.
  void renumberHandles(std::size_t first);
  // Keeps the tangents beside the records as they come and go.
  void insertTangents(std::size_t index, const KeyTangents& value);
  void eraseTangents(std::size_t index);

protected:
  // Empty while every key has the default tangents (no show that uses none
  // pays for them); once a key has others, one entry per key.
  std::vector<KeyTangents> tangents;
  // Null while the property follows nothing: the value costs one test.
  std::unique_ptr<PropertyDriver> driver;

private:
  Effect& effect;
  std::string name;
  // Empty until a handle is first asked for; then one entry per key, null
  // where the key has no handle (`missingHandles` of them).
  std::vector<PropertyKey*> handles;
  bool handlesMade = false;
  std::size_t missingHandles = 0;
};

// A handle on one key (see Property). Slots bound to it die with it.
// Deleting the handle of an attached key deletes the key. A key's
// interpolation mode says how the value moves from it to the next key:
// LINEAR for a new key of an interpolated property, STEP for any other.
class PropertyKey : public kesh::Trackable {
public:
  ~PropertyKey() override;

  std::string getValueText() const;
  void setValueText(const std::string& text);

  double getTime() const;
  // Sets max(time, 0), at most Effect::MAX_TIME, and moves the key to its
  // sorted place: before the other keys at that time. On a detached key
  // (Property::detachKey) only the time changes.
  void setTime(double newTime);
  Property& getProperty() const { return property; }
  bool isAttached() const { return attached; }

  Interpolation getInterpolation() const;
  // A plain change of the model, no more. False, and the key unchanged,
  // for a mode other than STEP on a property that is not interpolated.
  bool setInterpolation(Interpolation mode);

  // The key's tangents (see Property::getKeyTangents); a detached key
  // keeps its own.
  KeyTangents getTangents() const;
  void setTangents(const KeyTangents& newTangents);

  // Marks the constructor that makes the handle of an existing key.
  struct Existing {};

protected:
  // Makes a new key at time max(time, 0), at most Effect::MAX_TIME, before
  // the keys at that time, with this as its handle.
  PropertyKey(Property& property, double time);
  // The handle of the property's existing key at `index`.
  PropertyKey(Property& property, std::size_t index, Existing);

  // Only the handle's own copy: a detached key's value.
  virtual std::string getDetachedText() const = 0;
  virtual void setDetachedText(const std::string& text) = 0;
  std::size_t getIndex() const { return index; }

private:
  friend class Property;
  Property& property;
  std::size_t index = 0;                            // while attached
  double time = 0.0;                                // while detached
  Interpolation interpolation = Interpolation::STEP;  // while detached
  KeyTangents tangents;                               // while detached
  bool attached = false;
};

// One key by value.
template <typename S>
struct KeyRecord {
  double time;
  S value;
  Interpolation mode;
};

// A property whose keys hold values of type S.
template <typename S>
class KeyStore : public Property {
public:
  using Property::Property;

  std::size_t getKeyCount() const override { return records.size(); }
  double getKeyTime(std::size_t index) const override { return records[index].time; }
  Interpolation getKeyInterpolation(std::size_t index) const override { return records[index].mode; }
  const S& getKeyValue(std::size_t index) const { return records[index].value; }
  // A plain change of the model, no more: no range, no hook.
  void setKeyValue(std::size_t index, const S& value) { records[index].value = value; }
  std::string getKeyValueText(std::size_t index) const override { return formatValue(records[index].value); }
  void setKeyValueText(std::size_t index, const std::string& text) override {
    parseValue(text, records[index].value);
  }

  // The value as text, and back: parseValue keeps what it cannot read.
  virtual std::string formatValue(const S& value) const = 0;
  virtual void parseValue(const std::string& text, S& value) = 0;

  unsigned getComponentCount() const override { return Components<S>::COUNT; }
  float getKeyComponent(std::size_t index, unsigned component) const override {
    return Components<S>::get(records[index].value, component);
  }
  void setKeyComponent(std::size_t index, unsigned component, float value) override {
    Components<S>::set(records[index].value, component, value);
  }
  float getKeySlope(std::size_t index, unsigned component, bool out) const override {
    if constexpr (Components<S>::COUNT == 0)
      return 0.f;
    const TangentMode mode = this->tangents.empty() ? TangentMode::AUTO : this->tangents[index].mode;
    switch (mode) {
      case TangentMode::ALIGNED:
      case TangentMode::FREE:
        return out ? this->tangents[index].out[component] : this->tangents[index].in[component];
      case TangentMode::FLAT:
        return 0.f;
      case TangentMode::VECTOR:
        if (out)
          return index + 1 < records.size() ? secant(index, index + 1, component) : 0.f;
        return index > 0 ? secant(index - 1, index, component) : 0.f;
      case TangentMode::AUTO:
        break;
    }
    // Flat at the ends and at a peak or a valley. Elsewhere the slope the
    // two neighbours make, weighted towards the nearer one's, is held to
    // three times the gentler side's: a cubic whose slopes at its ends are
    // 0 to 3 times the slope between them never leaves the range of its
    // ends (and so passes monotone keys without overshoot).
    if (index == 0 || index + 1 >= records.size())
      return 0.f;
    const float before = secant(index - 1, index, component);
    const float after = secant(index, index + 1, component);
    if (!(before * after > 0.f))
      return 0.f;
    const double h0 = records[index].time - records[index - 1].time;
    const double h1 = records[index + 1].time - records[index].time;
    const float slope = float((h1 * before + h0 * after) / (h0 + h1));
    const float limit = 3.f * std::min(std::abs(before), std::abs(after));
    return std::max(-limit, std::min(slope, limit));
  }

protected:
  // The slope from key a to a later key b; 0 for keys at one moment (a
  // cut).
  float secant(std::size_t a, std::size_t b, unsigned component) const {
    const double dt = records[b].time - records[a].time;
    if (!(dt > 0.0))
      return 0.f;
    return float((double(Components<S>::get(records[b].value, component)) -
                  double(Components<S>::get(records[a].value, component))) / dt);
  }

  // Index of the first key later than `time`; the key count when none is.
  // A short track is scanned inline: at a handful of keys a call would
  // cost as much as the search. A long one is halved out of line.
  std::size_t findLaterKey(double time) const {
    const KeyRecord<S>* first = records.data();
    const std::size_t count = records.size();
    if (count <= LINEAR_SCAN_LIMIT) {
      std::size_t i = 0;
      while (i < count && !(first[i].time > time))
        i++;
      return i;
    }
    return halveForLaterKey(time);
  }

  // Halving without branches: the compiler picks the half with a
  // conditional move, so a time the branch predictor cannot guess costs
  // no mispredicted jumps. The middles of both possible next halves are
  // fetched ahead, so a long track waits on about one miss a step.
  [[gnu::noinline]] std::size_t halveForLaterKey(double time) const {
    const KeyRecord<S>* first = records.data();
    const KeyRecord<S>* base = first;
    std::size_t length = records.size();
    while (length > 1) {
      const std::size_t half = length / 2;
      __builtin_prefetch(base + half / 2);
      __builtin_prefetch(base + half + half / 2);
      base = (time < base[half].time) ? base : base + half;
      length -= half;
    }
    return std::size_t(base - first) + std::size_t(!(time < base->time));
  }

  std::size_t findKeyPlace(double time, bool afterEqualTimes) const override {
    if (afterEqualTimes)
      return findLaterKey(time);
    return std::size_t(std::lower_bound(records.begin(), records.end(), time,
                                        [](const KeyRecord<S>& key, double t) { return key.time < t; }) -
                       records.begin());
  }
  void insertRecord(std::size_t index, double time, Interpolation mode) override {
    // Room for a typical track at once, instead of growing 1, 2, 4, 8.
    if (records.capacity() == 0)
      records.reserve(FIRST_CAPACITY);
    records.insert(records.begin() + std::ptrdiff_t(index), KeyRecord<S>{time, S(), mode});
  }
  void eraseRecord(std::size_t index) override { records.erase(records.begin() + std::ptrdiff_t(index)); }
  void setRecordInterpolation(std::size_t index, Interpolation mode) override { records[index].mode = mode; }

  std::vector<KeyRecord<S>> records;

private:
  // Below this many keys a forward scan beats binary search.
  static constexpr std::size_t LINEAR_SCAN_LIMIT = 16;
  static constexpr std::size_t FIRST_CAPACITY = 8;
};

// The handle of a key holding a value of type S; its own copy of the value
// serves while the key is detached.
template <typename S>
class StoredKey : public PropertyKey {
public:
  using Stored = S;

  // A new key of this kind in `property`, which must be a KeyStore<S>
  // (kesh::Exception otherwise).
  explicit StoredKey(Property& property, double time = 0.0) : PropertyKey(checked(property), time) {}
  StoredKey(Property& property, std::size_t index, Existing) : PropertyKey(property, index, Existing()) {}

  const S& getValue() const { return isAttached() ? store().getKeyValue(getIndex()) : value; }
  void setValue(const S& newValue) {
    if (isAttached())
      store().setKeyValue(getIndex(), newValue);
    else
      value = newValue;
  }
  // What the property's getValue gives for a stored value.
  static const S& valueOf(const S& stored) { return stored; }

protected:
  std::string getDetachedText() const override { return store().formatValue(value); }
  void setDetachedText(const std::string& text) override { store().parseValue(text, value); }

private:
  template <typename K, typename V>
  friend class PropertyTemplate;

  static Property& checked(Property& property) {
    if (!dynamic_cast<KeyStore<S>*>(&property))
      throw kesh::Exception("Key kind does not match its property");
    return property;
  }
  KeyStore<S>& store() const { return static_cast<KeyStore<S>&>(getProperty()); }

  S value{};
};

// A property whose keys have handles of class K (a StoredKey) and whose
// value is of type V.
template <typename K, typename V>
class PropertyTemplate : public KeyStore<typename K::Stored> {
public:
  using S = typename K::Stored;
  using KeyStore<S>::KeyStore;

  virtual V getDefaultValue() const = 0;
  virtual V interpolate(const S& a, const S& b, float t) const = 0;

  // Holds the first key's value before it and the last key's after it;
  // at a key's exact time that key's value. Between two keys the earlier
  // one's mode shapes the way: a LINEAR key costs one comparison more than
  // no modes at all (bench/PropertyBench), a STEP key skips interpolate().
  // Always inline: a call costs as much as the lookup of a short track.
  // With a driver, each number component then moves as it says
  // (PropertyDriver), out of line.
  [[gnu::always_inline]] V getValue(double time) const {
    V value = getKeyedValue(time);
    if (this->driver) [[unlikely]]
      drive(value);
    return value;
  }

  // The value the keys alone give at `time`, as getValue without a driver.
  [[gnu::always_inline]] V getKeyedValue(double time) const {
    const std::size_t count = this->records.size();
    const KeyRecord<S>* all = this->records.data();
    // Without keys the search gives 0, the count: no test of its own on
    // the common way.
    std::size_t i = this->findLaterKey(time);
    if (i == count)
      return count == 0 ? getDefaultValue() : K::valueOf(all[count - 1].value);
    if (i == 0)
      return K::valueOf(all[0].value);
    const KeyRecord<S>& a = all[i - 1];
    const KeyRecord<S>& b = all[i];
    float t = float((time - a.time) / (b.time - a.time));
    // Linear, nearly every key, passes one test.
    if (a.mode != Interpolation::LINEAR) {
      if (a.mode == Interpolation::STEP)
        return K::valueOf(a.value);
      // A kind without number components goes the straight way.
      if constexpr (Components<S>::COUNT > 0)
        if (a.mode == Interpolation::BEZIER)
          return K::valueOf(bezier(i, t));
      t = shapeInterpolation(a.mode, t);
    }
    return interpolate(a.value, b.value, t);
  }

  float getComponentAt(double time, unsigned component) const override {
    if constexpr (Components<S>::COUNT == 0)
      return 0.f;
    else {
      const std::size_t count = this->records.size();
      std::size_t i = this->findLaterKey(time);
      if (count == 0)
        return Components<S>::get(S(getDefaultValue()), component);
      if (i == count || i == 0)
        return Components<S>::get(this->records[i == 0 ? 0 : count - 1].value, component);
      const KeyRecord<S>& a = this->records[i - 1];
      const KeyRecord<S>& b = this->records[i];
      float t = float((time - a.time) / (b.time - a.time));
      if (a.mode == Interpolation::BEZIER)
        return Components<S>::get(bezier(i, t), component);
      if (a.mode == Interpolation::STEP)
        return Components<S>::get(a.value, component);
      return Components<S>::get(S(interpolate(a.value, b.value, shapeInterpolation(a.mode, t))), component);
    }
  }

protected:
  // A keyed value moved as the driver says.
  [[gnu::noinline]] void drive(V& value) const {
    if constexpr (std::is_same_v<V, S> && Components<S>::COUNT > 0) {
      const float input = this->readDriverInput();
      for (unsigned c = 0; c < Components<S>::COUNT; c++)
        Components<S>::set(value, c, this->driver->apply(Components<S>::get(value, c), input));
      limitCurve(value);
    }
  }

  // The value between the keys i - 1 and i at the share t of the time
  // between them: per component the cubic through the earlier key's value,
  // the two control points a third of the way in along each key's slope,
  // and the later key's value.
  [[gnu::noinline]] S bezier(std::size_t i, float t) const {
    const KeyRecord<S>& a = this->records[i - 1];
    const KeyRecord<S>& b = this->records[i];
    S result = a.value;
    if constexpr (Components<S>::COUNT > 0) {
      const float third = float(b.time - a.time) / 3.f;
      const float u = 1.f - t;
      const float w0 = u * u * u, w1 = 3.f * u * u * t, w2 = 3.f * u * t * t, w3 = t * t * t;
      for (unsigned c = 0; c < Components<S>::COUNT; c++) {
        const float p0 = Components<S>::get(a.value, c);
        const float p3 = Components<S>::get(b.value, c);
        const float p1 = p0 + third * this->getKeySlope(i - 1, c, true);
        const float p2 = p3 - third * this->getKeySlope(i, c, false);
        Components<S>::set(result, c, w0 * p0 + w1 * p1 + w2 * p2 + w3 * p3);
      }
      limitCurve(result);
    }
    return result;
  }
  // Keeps a value a Bezier segment reached within what the kind allows:
  // tangents may carry a curve past its keys.
  virtual void limitCurve(S&) const {}

  void takeValue(std::size_t index, PropertyKey& into) override {
    static_cast<StoredKey<S>&>(into).value = std::move(this->records[index].value);
  }
  void putValue(std::size_t index, PropertyKey& from) override {
    this->records[index].value = std::move(static_cast<StoredKey<S>&>(from).value);
  }
  PropertyKey* makeHandle(std::size_t index) override { return new K(*this, index, PropertyKey::Existing()); }
};

}  // namespace tovel::show
