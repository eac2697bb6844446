#pragma once

#include <tovel/UI/Widget.h>

#include <kesh/Ptr.h>
#include <kesh/Signal.h>

#include <cstdint>
#include <vector>

namespace tovel::UI {
class Menu;
class Scroller;
}  // namespace tovel::UI

namespace tovel::show {
class Effect;
class EffectType;
class History;
class Property;
class PropertyKey;
class Show;
enum class Interpolation : std::uint8_t;
}  // namespace tovel::show

namespace tovel::editor {

// The editor works on the show model's classes under their own names.
using show::Effect;
using show::EffectType;
using show::Interpolation;
using show::Property;
using show::PropertyKey;
using show::Show;

class EffectTrack;
class PropertyTrack;
class TimelineRuler;
class TrackPanel;

// The editor's view of one level of the effect tree: the properties of the
// current parent as key tracks, then its children as bars, on a horizontal
// axis of `zoom` x em pixels per second starting at `viewStart` seconds of
// level time. A ruler above seeks the show; context menus enter, leave and
// delete levels, and choose a key's interpolation mode. Every change it
// makes to the show is a step of `history` (a drag is one step), which
// outlives the timeline.
//
// Keys, while a track or the ruler has the keyboard (the preview passes
// them on too):
//   ,  .  seek to the previous / next key of the selected track: the
//         property track clicked last, or, when a bar was clicked since,
//         every property track of that bar's effect;
//   I     the key under the pointer, on any property track, else the key
//         pressed last on the property track that has the keyboard, takes
//         the next interpolation mode.
class Timeline : public UI::Widget {
public:
  Timeline(Show& show, show::History& history);
  ~Timeline() override;

  void draw() const override;

  // Shows another level: its properties' tracks first, then its children.
  void setParent(Effect& effect);
  // A new effect of the type at viewStart with a duration of 10 seconds,
  // named after the type and the first free number ("Clear screen 1").
  [[nodiscard]] bool createEffect(EffectType& type);
  void deleteSelection();
  // Shows the show again after the history moved under the timeline:
  // `selected` (when it is in the show) at its own level and selected;
  // otherwise the current level if it is still in the show, or the top.
  void refresh(Effect* selected);
  void updateScroller();
  // Closes the effect, level and key menus without a choice.
  void closeMenus();

  // The one place the editor changes a key's interpolation mode; false
  // when the key's property is not interpolated.
  bool setKeyInterpolation(PropertyKey& key, Interpolation mode);
  // The next mode in the cycle (step, linear, smooth, ease in, ease out,
  // ease in and out, step...).
  bool cycleKeyInterpolation(PropertyKey& key);
  // Seeks the show (through timeChangedSignal, as the ruler does) to the
  // latest key before the current time (direction < 0) or the earliest
  // after it, among the keys of the selected track (see above). False when
  // there is none or nothing is selected.
  bool jumpToKey(int direction);

  Effect* getParent() const { return parent; }
  EffectTrack* getSelection() const { return selection; }
  // The selected effect, or null.
  Effect* getSelectedEffect() const;
  TimelineRuler* getRuler() const { return ruler; }
  Show& getShow() const { return *show; }
  show::History& getHistory() const { return history; }
  // Shows another show from its top level; the old one may go afterwards.
  void setShow(Show& newShow);
  float getZoom() const { return zoom; }
  void setZoom(float newZoom);
  double getViewStart() const { return viewStart; }
  // Pixels per second.
  float getScale() const;
  // The show time at which the current level's time 0 lies.
  double getLevelStart() const;
  // Rounds to the nearest whole second while a shift key is held.
  static double snap(double time);
  const std::vector<UI::Widget*>& getTracks() const { return tracks; }
  UI::Menu& getEffectMenu() const { return *effectMenu; }
  UI::Menu& getLevelMenu() const { return *levelMenu; }
  UI::Menu& getKeyMenu() const { return *keyMenu; }
  // The property track clicked last at this level, unless a bar was
  // clicked after it; null after a change of level.
  PropertyTrack* getKeyTrack() const { return keyTrack; }

  kesh::Signal1<void, Timeline&>& getTimeChangedSignal() { return timeChangedSignal; }
  kesh::Signal1<void, Timeline&>& getParentChangedSignal() { return parentChangedSignal; }
  kesh::Signal1<void, Timeline&>& getSelectionChangedSignal() { return selectionChangedSignal; }

  kesh::Signal1<void, Timeline&> timeChangedSignal;
  kesh::Signal1<void, Timeline&> parentChangedSignal;
  kesh::Signal1<void, Timeline&> selectionChangedSignal;

private:
  void addTrack(UI::Widget* track);
  void addEffectTrack(Effect& effect);
  void select(EffectTrack* track);
  void onRulerTime(TimelineRuler& ruler);
  void onClicked(UI::Widget& widget, const kesh::Vector2& position, unsigned button, bool pressed);
  void onMenuItem(UI::Menu& menu, unsigned index);
  void onKeyMenuItem(UI::Menu& menu, unsigned index);
  void onTrackKey(UI::Widget& widget, GL::Key key, bool pressed);
  void showKeyMenu(PropertyTrack& track, PropertyKey& key, const kesh::Vector2& position);
  void onScrolled(UI::Scroller& scroller);
  void onAreaChanged(UI::Widget& widget);

  Show* show;
  show::History& history;
  Effect* parent = nullptr;
  EffectTrack* selection = nullptr;
  kesh::Ptr<UI::Menu> effectMenu;
  kesh::Ptr<UI::Menu> levelMenu;
  kesh::Ptr<UI::Menu> keyMenu;
  PropertyTrack* keyTrack = nullptr;
  // The key whose menu is open, and its track; looked up again when a mode
  // is chosen, as the key may have gone in between.
  PropertyTrack* menuTrack = nullptr;
  PropertyKey* menuKey = nullptr;
  std::vector<UI::Widget*> tracks;
  double viewStart = 0.0;
  float zoom = 1.f;
  TimelineRuler* ruler = nullptr;
  TrackPanel* panel = nullptr;
  UI::Scroller* scroller = nullptr;
};

// Marks the seconds and the current show time; a click or a drag picks a
// show time.
class TimelineRuler : public UI::Widget {
public:
  explicit TimelineRuler(Timeline& timeline);

  void draw() const override;
  // A show time, not a level time.
  double getTime() const { return time; }
  void setTime(double newTime) { time = newTime; }

  kesh::Signal1<void, TimelineRuler&>& getTimeChangedSignal() { return timeChangedSignal; }
  kesh::Signal1<void, TimelineRuler&> timeChangedSignal;

private:
  void pick(const kesh::Vector2& position);
  void onClicked(UI::Widget& widget, const kesh::Vector2& position, unsigned button, bool pressed);
  void onDragMoved(UI::Widget& widget, const kesh::Vector2& position);

  Timeline& timeline;
  double time = 0.0;
};

// The bar of one child effect: drag its middle to move it, its handles to
// change its start or end.
class EffectTrack : public UI::Widget {
public:
  EffectTrack(Timeline& timeline, Effect& effect);

  void draw() const override;
  Effect& getEffect() const { return effect; }

private:
  enum DragMode { NONE = 0, MOVE = 1, START = 2, END = 3 };
  void setTimes(double start, double duration);
  void onDragBegun(UI::Widget& widget, const kesh::Vector2& position);
  void onDragMoved(UI::Widget& widget, const kesh::Vector2& position);
  void onDragEnded(UI::Widget& widget, const kesh::Vector2& position);

  Timeline& timeline;
  Effect& effect;
  DragMode dragMode = NONE;
  float dragOffset = 0.f;
};

// The keys of one property of the current parent: drag a key to move it,
// drag elsewhere inside the effect's span to create one. For float and
// colour properties a curve runs between the keys: the value scaled from
// the lowest key's to the highest key's across the track's height for
// floats, the share of the way from each key to the next for colours.
class PropertyTrack : public UI::Widget {
public:
  PropertyTrack(Timeline& timeline, Property& property);

  void draw() const override;
  Property& getProperty() const { return property; }
  // The key drawn at window x (within half an em of its time), or null.
  PropertyKey* findKey(float x) const;
  // The key under the pointer while it is over this track, or null.
  PropertyKey* getHoveredKey() const;
  // The key pressed last on this track if it still exists, or null.
  PropertyKey* getPressedKey() const;

private:
  void drawCurve(const kesh::Rectangle& well) const;
  void onClicked(UI::Widget& widget, const kesh::Vector2& position, unsigned button, bool pressed);
  void onDragBegun(UI::Widget& widget, const kesh::Vector2& position);
  void onDragMoved(UI::Widget& widget, const kesh::Vector2& position);
  void onDragEnded(UI::Widget& widget, const kesh::Vector2& position);

  Timeline& timeline;
  Property& property;
  PropertyKey* draggedKey = nullptr;
  // Compared with the property's keys before use: it may have gone.
  PropertyKey* pressedKey = nullptr;
};

}  // namespace tovel::editor
