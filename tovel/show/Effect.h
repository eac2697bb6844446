#pragma once

#include <kesh/Node.h>
#include <tovel/sound/AnalysisValues.h>

#include <string>
#include <vector>

namespace tovel::show {

class EffectType;
class Property;

// A timed node of a show. Times are in seconds: `start` is relative to the
// parent's start, `elapsed` is the effect's local time, from 0 to
// `duration`. A parent owns its children; an effect owns its properties.
// Names are unique within one tree of effects (one show), so two shows
// may use the same names side by side.
class Effect : public kesh::Node<Effect> {
public:
  // Every start and duration lies within [-MAX_TIME, MAX_TIME] seconds and
  // every key moment within [0, MAX_TIME]; a show lasts at most MAX_TIME.
  // The setters clamp into the range, so files, typing and dragging all
  // stay inside it. About eleven and a half days: far beyond any show,
  // while single precision (the show file's) still tells sixteenths of a
  // second apart.
  static constexpr double MAX_TIME = 1e6;
  // The most updates one time pass delivers to one effect. A
  // longer jump (a seek far ahead, or back and then fast-forward) skips
  // its beginning: `elapsed` moves on by the skipped time without
  // update() calls, then the last MAX_UPDATE_STEPS seconds arrive in
  // steps of one second. Any jump within an hour is delivered whole.
  static constexpr int MAX_UPDATE_STEPS = 3600;
  // `time` clamped into [-MAX_TIME, MAX_TIME]; NaN gives 0.
  static double clampTime(double time);

  // An empty name gets a fresh "auto:" name. A new effect is in no tree
  // yet: whoever adds it to one (the show reader, the timeline) makes sure
  // the name is free there.
  Effect(EffectType& type, const std::string& name);
  ~Effect() override;

  // Called once per frame on the root before any drawing, outside every
  // canvas; the base prepares the active children in order.
  virtual void prepare();
  // Called once per frame on the root inside a canvas; the base renders the
  // active children in order, so later siblings draw over earlier ones. An
  // active child that covers the canvas hides all its earlier siblings
  // drew: rendering starts at the last such child.
  virtual void render();
  // True when render() begins by overwriting every pixel of the canvas
  // (its clip area) and its depth, whatever was there: what was drawn
  // before cannot show. Effects that only draw into the canvas may be
  // skipped when a later sibling covers it.
  virtual bool coversCanvas() const { return false; }
  // True when what the effect draws at a time depends on the frames it
  // drew before (a shader reading its own previous frame, or a layer not
  // yet drawn in the frame): a render that begins inside such an effect
  // first draws the frames from its start, so that its pixels do not
  // depend on where the render began.
  virtual bool readsEarlierFrames() const { return false; }
  // Local time advanced by deltaTime seconds (0 to 1 per call). getElapsed()
  // already includes the step. After a jump longer than MAX_UPDATE_STEPS
  // seconds the steps add up to less than the change of getElapsed():
  // effects that animate should read getElapsed() rather than sum steps.
  virtual void update(double deltaTime);
  // The effect went back to its beginning.
  virtual void restart();

  EffectType& getType() const { return type; }
  const std::string& getName() const { return name; }
  // An empty name asks for a fresh automatic one; a name held by another
  // effect of the same tree is refused and nothing changes.
  bool setName(const std::string& newName);
  // The effect of that name in this effect's subtree (itself included),
  // or null.
  Effect* findInTree(const std::string& name);
  // The top of the tree this effect is in.
  Effect& getRoot();
  double getStart() const { return start; }
  double getDuration() const { return duration; }
  double getElapsed() const { return elapsed; }
  bool isActive() const { return active; }

  // Moving an effect earlier restarts it; moving it later never does. Both
  // clamp into [-MAX_TIME, MAX_TIME] (clampTime).
  void setStart(double newStart);
  void setDuration(double newDuration);

  Property* findProperty(const std::string& name) const;
  const std::vector<Property*>& getProperties() const { return properties; }
  // A property of that name made on request, for a file or a copy naming
  // one the effect lacks; the effect owns it and logs why it made it.
  // Null (the default) for an effect whose properties are fixed by its
  // type: the file is then in error.
  virtual Property* createExtraProperty(const std::string& name);
  // Whether the property is written to files and shown as a track. Always
  // so for a fixed set; an effect whose properties come from what its keys
  // name (a shader's uniforms) hides those no key names any more and that
  // hold no keys and follow no driver.
  virtual bool isPropertyListed(const Property& property) const;

  // Moves this effect one place among its siblings (delta -1 or +1), which
  // changes the drawing order. False at either end or without a parent.
  bool moveAmongSiblings(int delta);
  // The place of this effect among its parent's children; 0 without a
  // parent.
  std::size_t getSiblingIndex() const;
  // Adds a child at `index` among the children (at most their count),
  // taking it from wherever it was; refuses (false, no change) as addChild
  // does, or when the index lies beyond the end.
  bool insertChild(Effect& child, std::size_t index);

  // Effects nest at most MAX_DEPTH levels below the show's root (an effect
  // directly in the show is at depth 1): every walk of the tree (the time
  // pass, drawing, copying, writing, destruction) recurses once a level,
  // and this bound keeps it within a thread stack of 1 MB. A show file
  // nested deeper is refused when it is read.
  static constexpr std::size_t MAX_DEPTH = 256;
  // Levels above this effect: 0 for one without a parent.
  std::size_t getDepth() const;
  // Levels below this effect: 0 for one without children. Not recursive.
  std::size_t getHeight() const;
  // Whether child and its subtree fit below this effect within MAX_DEPTH.
  bool canHold(const Effect& child) const { return getDepth() + 1 + child.getHeight() <= MAX_DEPTH; }
  // As the tree's addChild, and refuses (false, no change) a child whose
  // subtree would reach beyond MAX_DEPTH here.
  bool addChild(Effect* child);

  // The time pass: brings this effect and its subtree to `time`, given in
  // the parent's frame. Decides which effects are active and delivers
  // their updates in steps of at most one second, at most
  // MAX_UPDATE_STEPS of them per effect and pass whatever the jump. NaN
  // is taken as 0.
  //
  // The one rule of activity, which the player, the renderer and the
  // editor all read through isActive(): an effect is active for
  // start <= time < start + duration (so one of duration 0 never is). The
  // pass that reaches or passes the end still delivers the stretch up to
  // it, with its children, so that the last update sees elapsed =
  // duration; the effect is inactive when the pass returns. An effect
  // whose whole span a jump passes over gets no updates.
  void advance(double time);
  // Forces one update on the next pass even if no time passes (the show's
  // root gets this every frame).
  void invalidate() { updated = false; }

  // Where the properties of this tree read the music's analysis values
  // (PropertyDriver): set on a show's root by its show, which owns both
  // and outlives neither; null for any other effect. A property reads it
  // through its effect's root, a walk of a few parents, and only while it
  // follows the music.
  const sound::AnalysisValues* getAnalysisSource() const { return analysisSource; }
  void setAnalysisSource(const sound::AnalysisValues* source) { analysisSource = source; }

protected:
  // Moves one of this effect's properties to `index` among them (at most
  // their count less one), keeping the others' order: an effect whose
  // properties come and go may keep them in an order of its own.
  void moveProperty(const Property& property, std::size_t index);

private:
  friend class Property;
  void deactivateDescendants();

  std::string name;
  bool active = false;
  bool updated = false;
  EffectType& type;
  double start = 0.0;
  double duration = 0.0;
  double elapsed = 0.0;
  std::vector<Property*> properties;
  const sound::AnalysisValues* analysisSource = nullptr;
};

}  // namespace tovel::show
