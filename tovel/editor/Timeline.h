#pragma once

// The timeline and where its parts are:
//   Timeline.h/.cpp      the level shown, its tracks, the view (zoom,
//                        scrolling, snapping), clicks, menus and keys
//   TimelineEdits.cpp    the rest of Timeline: the selection, the
//                        clipboard, deleting and duplicating, the rubber
//                        band, interpolation modes, the jumps between keys
//   TimelineRuler.h/.cpp the ruler: seconds or bars, loop region, markers
//   EffectTrack.h/.cpp   a child effect's bar
//   PropertyTrack.h/.cpp a property's keys and curve
//   TrackPanel.h/.cpp    the scrolled panel that holds the tracks
//   TimelineNames.h/.cpp the column of the tracks' names: folding, and
//                        dragging a bar's name to reorder the effects
//   WaveformStrip.h/.cpp the music's waveform under the ruler
//   TimelineDrawing.h    drawing helpers these share

#include <tovel/UI/Widget.h>
#include <tovel/editor/BeatGrid.h>
#include <tovel/show/Property.h>

#include <kesh/Ptr.h>
#include <kesh/Rectangle.h>
#include <kesh/Signal.h>
#include <kesh/Vector.h>

#include <cstdint>
#include <string>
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
struct Selection;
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
class TimelineNames;
class TimelineRuler;
class TrackPanel;
class WaveformStrip;

// The editor's view of one level of the effect tree: the properties of the
// current parent as key tracks, then its children as bars, on a horizontal
// axis of `zoom` x em pixels per second starting at `viewStart` seconds of
// level time. A ruler above seeks the show; context menus enter, leave and
// delete levels, and choose a key's interpolation mode. Every change it
// makes to the show is a step of `history` (a drag is one step), which
// outlives the timeline.
//
// Keys (their chords are in the editor's key table, KeyChords.cpp), while
// a track or the ruler has the keyboard (the preview passes them on too):
//   ,  .  seek to the previous / next key of the selected track: the
//         property track clicked last, or, when a bar was clicked since,
//         every property track of that bar's effect;
//   E     the key under the pointer, on any property track, else the key
//         pressed last on the property track that has the keyboard, takes
//         the next interpolation mode; when that key is one of several
//         selected keys, they all take the mode it takes.
//
// The mouse wheel over the tracks or their names scrolls the tracks up
// and down (a track a notch); when they all fit, with Shift, or over the
// ruler and the waveform it scrolls in time instead. With Ctrl it zooms
// in (forward) or out around the time under the pointer.
//
// The selection is either one effect (its bar clicked) or keys of the
// current level's property tracks; choosing one drops the other. On a
// property track:
//   click on a key          selects it alone (a press on a key of a larger
//                           selection keeps the selection, so that a drag
//                           moves it all; the release selects the key alone)
//   Shift+click on a key    selects the keys from the one clicked last
//                           (the anchor) to this one on this track
//   Ctrl+click on a key     adds it to the selection or takes it out
//   drag a selected key     moves every selected key by the same time
//   drag on empty space     creates a key there and moves it, as before;
//                           the new key is selected
//   Ctrl+drag on empty      a rubber band: the keys it touches, on every
//   space                   property track it spans, become the selection
//                           (with Shift too they are added to it)
//   click on empty space    clears the key selection
// A marker, clicked on the ruler or just made, may be the selection
// instead; Delete deletes it.
//
// With a tempo set, bars and beats are drawn on the ruler and across the
// tracks, and moving or resizing bars, creating and moving keys and
// seeking on the ruler snap to the grid (getGridStep); Alt held turns
// that off, Shift rounds to whole seconds instead, as without a tempo.
//
// The editor's keys act on it: copySelection, cutSelection, paste,
// duplicateSelection, deleteSelection. Each edit is one step of the
// history, and an undo or redo brings the selection of its moment back.
class Timeline : public UI::Widget {
public:
  Timeline(Show& show, show::History& history);
  ~Timeline() override;

  void draw() const override;

  // Shows another level: its properties' tracks first, then its children.
  void setParent(Effect& effect);
  // A new effect of the type at the playhead (at the level's start when
  // the playhead is before it) with a duration of 10 seconds, named after
  // the type and the first free number ("Clear screen 1"), selected.
  [[nodiscard]] bool createEffect(EffectType& type);
  // Deletes the selected marker, the selected keys, or else the selected
  // effect with its subtree. False when nothing is selected.
  bool deleteSelection();
  // The selected keys, or else the selected effect with its subtree and
  // keys, to the clipboard (a copy: later edits of the show leave it as it
  // is). False when nothing is selected.
  bool copySelection();
  bool cutSelection();
  // Keys from the clipboard go to the properties they were copied from
  // (by effect and property name), the earliest at the playhead and the
  // others at their distances from it; an effect goes at the playhead into
  // the current level, as its last child, with names made free in the
  // show ("Name 2", "Name 3"...; see show::makeNamesUnique). What was
  // pasted becomes the selection. False with nothing to paste, or after
  // logging why it cannot be pasted.
  bool paste();
  // Selected keys: copies of them after the last one, shifted by the time
  // from the first to the last (a second when they share one moment).
  // The selected effect: a copy starting at its end, just after it among
  // its siblings, with free names. The copies become the selection.
  bool duplicateSelection();
  // Shows the show again after the history moved under the timeline:
  // the selected effect (when it is in the show) at its own level and
  // selected, or the selected keys at their level; otherwise the current
  // level if it is still in the show, or the top.
  void refresh(const show::Selection& selection);
  void refresh(Effect* selected);
  void updateScroller();
  // Closes the effect, level and key menus without a choice.
  void closeMenus();

  // The one place the editor changes a key's interpolation mode; false
  // when the key's property is not interpolated.
  bool setKeyInterpolation(PropertyKey& key, Interpolation mode);
  // The next mode in the cycle (step, linear, smooth, ease in, ramp, ease
  // out, ease in and out, Bezier, step...).
  bool cycleKeyInterpolation(PropertyKey& key);
  // As setKeyInterpolation for every key of a multi-key selection that
  // holds `key`, as one step (keys that cannot take the mode keep
  // theirs); for `key` alone otherwise.
  bool setSelectionInterpolation(PropertyKey& key, Interpolation mode);
  // Seeks the show (through timeChangedSignal, as the ruler does) to the
  // latest key before the current time (direction < 0) or the earliest
  // after it, among the keys of the selected track (see above). False when
  // there is none or nothing is selected.
  bool jumpToKey(int direction);
  // Gives a property of the effect (the level's or one of its children)
  // that is not listed its first key, at the playhead within the effect:
  // "normal" for a "Blend", the property's default for others. One step of
  // the history; the timeline then shows the effect's tracks, the new key
  // selected. False, and no step, for a property already listed.
  bool addFirstKey(Effect& effect, Property& property);

  Effect* getParent() const { return parent; }
  EffectTrack* getSelection() const { return selection; }
  // The selected effect, or null.
  Effect* getSelectedEffect() const;
  // The selected keys still in the show, in the order they were selected.
  std::vector<PropertyKey*> getSelectedKeys() const;
  bool isKeySelected(const PropertyKey* key) const;
  // Makes these keys of the current level's properties the selection (an
  // empty list clears it); a selected effect is deselected.
  void selectKeys(const std::vector<PropertyKey*>& keys);
  // The selection as the history records it.
  show::Selection getHistorySelection() const;
  // Whether a rubber band is being dragged, and its window rectangle.
  bool getBand(kesh::Rectangle& area) const;
  TimelineRuler* getRuler() const { return ruler; }
  Show& getShow() const { return *show; }
  show::History& getHistory() const { return history; }
  // Shows another show from its top level; the old one may go afterwards.
  void setShow(Show& newShow);
  float getZoom() const { return zoom; }
  // The time at the view's left edge stays.
  void setZoom(float newZoom);
  // How far the wheel zooms: wider than the zoom slider's 1 to 10, out to
  // a long show and in to single frames.
  static constexpr float MIN_ZOOM = 0.1f, MAX_ZOOM = 100.f;
  // Zooms by `factor` within [MIN_ZOOM, MAX_ZOOM], keeping the time under
  // window x where it is, and emits zoomChangedSignal.
  void zoomAround(float x, float factor);
  double getViewStart() const { return viewStart; }
  // The level time at the view's left edge, within the scroller's range.
  void setViewStart(double levelTime);
  // The wheel turned over one of the timeline's parts (see above); one
  // notch forward is -1.
  void turnWheel(UI::Widget& over, int offset);
  // Pixels per second.
  float getScale() const;
  // The show time at which the current level's time 0 lies.
  double getLevelStart() const;
  // A level time as drags and ruler clicks give it: rounded to the
  // nearest whole second while a shift key is held, else snapToGrid.
  double snap(double levelTime) const;
  // The nearest grid point of the show's tempo to a level time; the time
  // itself without a tempo, with the grid off, or while Alt is held.
  double snapToGrid(double levelTime) const;
  static bool isShiftHeld();
  static bool isAltHeld();
  static bool isControlHeld();
  // Whether the player loops: the ruler draws the region brighter.
  bool isLooping() const { return looping; }
  void setLooping(bool on) { looping = on; }
  GridStep getGridStep() const { return gridStep; }
  void setGridStep(GridStep step) { gridStep = step; }

  // The selected marker's name; empty when none is selected (or it went).
  std::string getSelectedMarker() const;
  // Makes the marker of that name the selection (an empty name clears
  // it); a selected effect or keys are deselected.
  void selectMarker(const std::string& name);
  // The marker drawn at window x on the ruler (within half an em), or
  // empty.
  std::string findMarker(float x) const;
  // Window x of a show time.
  float getShowTimeX(double showTime) const;
  const std::vector<UI::Widget*>& getTracks() const { return tracks; }
  UI::Menu& getEffectMenu() const { return *effectMenu; }
  UI::Menu& getLevelMenu() const { return *levelMenu; }
  UI::Menu& getKeyMenu() const { return *keyMenu; }
  // The property track clicked last at this level, unless a bar was
  // clicked after it; null after a change of level.
  PropertyTrack* getKeyTrack() const { return keyTrack; }
  TrackPanel& getPanel() const { return *panel; }
  TimelineNames& getNames() const { return *names; }
  // The name a track has in the name column: its effect's or property's.
  static std::string getTrackName(const UI::Widget& track);
  // A folded track is drawn half as high. Kept by the effect or property
  // while the editor runs, through changes of level; not saved.
  bool isFolded(const UI::Widget& track) const;
  void setFolded(const UI::Widget& track, bool folded);
  // A bar's effect moved to `index` among its siblings (its drawing
  // order, which the show file keeps) as one step, and selected.
  void moveEffect(EffectTrack& track, std::size_t index);
  // A click on a bar's name: its effect selected, as a click on the bar
  // does, without the menu, and the view scrolled to the bar when none
  // of it is in view. On a property's name: the track the keys of , and .
  // come from.
  void pickTrack(UI::Widget& track);

  // What a property track tells of the left button's gestures on it. The
  // track owns the drag of keys; the timeline owns the selection they
  // change, the click that waits for its release and the rubber band,
  // which spans tracks.
  // A press, with the modifiers held; `key` is the key under it, or null.
  void pressTrack(PropertyTrack& track, PropertyKey* key);
  void releaseTrack(PropertyTrack& track, PropertyKey* key);
  // A drag began: the release no longer selects the pressed key alone.
  void keyDragBegun() { pendingKey = nullptr; }
  // The rubber band, from and to window points; with `adding` the keys it
  // touches join the selection it started from.
  void beginBand(const kesh::Vector2& from, bool adding);
  void moveBand(const kesh::Vector2& to);
  void endBand();
  bool isBanding() const { return banding; }
  // The selection as kept, without the check getSelectedKeys makes: a
  // pointer may be of a key that went, so only compare with it.
  const std::vector<PropertyKey*>& getSelectionPointers() const { return selectedKeys; }

  kesh::Signal1<void, Timeline&>& getTimeChangedSignal() { return timeChangedSignal; }
  kesh::Signal1<void, Timeline&>& getParentChangedSignal() { return parentChangedSignal; }
  kesh::Signal1<void, Timeline&>& getSelectionChangedSignal() { return selectionChangedSignal; }
  // The wheel changed the zoom (setZoom tells nothing).
  kesh::Signal1<void, Timeline&>& getZoomChangedSignal() { return zoomChangedSignal; }

  kesh::Signal1<void, Timeline&> timeChangedSignal;
  kesh::Signal1<void, Timeline&> parentChangedSignal;
  kesh::Signal1<void, Timeline&> selectionChangedSignal;
  kesh::Signal1<void, Timeline&> zoomChangedSignal;

private:
  void addTrack(UI::Widget* track);
  void deleteTracks();
  void addEffectTrack(Effect& effect);
  // Rebuilds the effect menu for the bar's effect and the level menu for
  // the level's (either null for none).
  void fillMenus(const Effect* bar, const Effect* level);
  void select(EffectTrack* track);
  void onRulerTime(TimelineRuler& ruler);
  void onClicked(UI::Widget& widget, const kesh::Vector2& position, unsigned button, bool pressed);
  void onMenuItem(UI::Menu& menu, unsigned index);
  void onKeyMenuItem(UI::Menu& menu, unsigned index);
  void onTrackKey(UI::Widget& widget, GL::Key key, bool pressed);
  void showKeyMenu(PropertyTrack& track, PropertyKey& key, const kesh::Vector2& position);
  // Whether the key is on a property track of this level.
  bool isShown(const PropertyKey* key) const;
  // Those of the keys that are on a property track of this level, in
  // their order, each once.
  std::vector<PropertyKey*> keepShown(const std::vector<PropertyKey*>& keys) const;
  // A key to make: its time is in its effect's own time.
  struct NewKey {
    Property* property;
    double time;
    std::string value;
    Interpolation mode;
    show::KeyTangents tangents;
  };
  // Makes the keys as one step and selects them.
  bool pasteKeys(const std::vector<NewKey>& keys);
  bool copyKeys();
  // Adds a copy of `source` (subtree and keys, its names made free) to the
  // current level, starting at level time `start`, at `index` among the
  // children, as one step, and selects it. `action` ("paste",
  // "duplicate") names the edit in the error logged when the copy fails.
  bool addEffectCopy(const Effect& source, double start, std::size_t index, const char* action);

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
  // Pointers compared with the level's keys before any use: a key may have
  // gone.
  std::vector<PropertyKey*> selectedKeys;
  PropertyKey* anchorKey = nullptr;
  // A press on a key of a larger selection: the release selects it alone
  // unless a drag came in between.
  PropertyKey* pendingKey = nullptr;
  bool banding = false;
  kesh::Vector2 bandFrom, bandTo;
  std::vector<PropertyKey*> bandBase;
  // The clipboard: keys by effect and property name, times from the
  // earliest, or a detached copy of an effect.
  struct CopiedKey {
    std::string effect, property;
    double offset;
    std::string value;
    Interpolation mode;
    show::KeyTangents tangents;
  };
  std::vector<CopiedKey> copiedKeys;
  kesh::Ptr<Effect> copiedEffect;
  // The key whose menu is open, and its track; looked up again when a mode
  // is chosen, as the key may have gone in between.
  PropertyTrack* menuTrack = nullptr;
  PropertyKey* menuKey = nullptr;
  std::vector<UI::Widget*> tracks;
  double viewStart = 0.0;
  float zoom = 1.f;
  GridStep gridStep = GridStep::BEAT;
  bool looping = false;
  std::string selectedMarker;
  TimelineRuler* ruler = nullptr;
  TrackPanel* panel = nullptr;
  TimelineNames* names = nullptr;
  WaveformStrip* waveform = nullptr;
  UI::Scroller* scroller = nullptr;
  // The effects and properties whose tracks are folded; compared, never
  // followed.
  std::vector<const void*> folded;
};

}  // namespace tovel::editor
