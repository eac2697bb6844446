#pragma once

#include <tovel/GL/Key.h>

#include <cstdint>
#include <span>
#include <string>

namespace tovel::editor {

// The modifier keys, left or right alike.
enum Modifier : std::uint8_t {
  NO_MODIFIER = 0,
  CONTROL = 1,
  SHIFT = 2,
  ALT = 4,
};

// The modifiers held now (a bit of Modifier each); none without a context.
// The one place the editor asks the window about them.
unsigned getHeldModifiers();

// Where a chord applies; the editor decides which of these holds when a
// key comes.
enum class KeyPlace : std::uint8_t {
  EVERYWHERE,    // the interface shown or hidden, an entry typed in or not
  EDITOR,        // the interface shown, also while an entry is typed in
  NOT_IN_ENTRY,  // the interface shown, no entry typed in
  NOT_IN_ENTRY_OR_MENU,  // as NOT_IN_ENTRY, and no menu open
  PREVIEW,       // the preview has the keyboard
  TIMELINE,      // a track or the ruler has the keyboard
  PREVIEW_OR_TIMELINE,
};

enum class KeyCommand : std::uint8_t {
  TOGGLE_INTERFACE,
  ESCAPE,
  HELP,
  UNDO,
  REDO,
  SAVE,
  COPY,
  CUT,
  PASTE,
  DUPLICATE,
  DELETE_SELECTION,
  PAUSE,
  SECOND_BACK,
  SECOND_ON,
  FRAME_BACK,
  FRAME_ON,
  BEAT_ON,
  BEAT_BACK,
  BAR_ON,
  BAR_BACK,
  TO_START,
  TO_END,
  CYCLE_INTERPOLATION,
  PREVIOUS_KEY,
  NEXT_KEY,
  LOOP_START,
  LOOP_END,
  LOOPING,
  ADD_MARKER,
  PREVIOUS_MARKER,
  NEXT_MARKER,
  GRAPH_VIEW,
};

// A key with the modifiers it needs held (`needs`) and those it refuses;
// a modifier in neither does not matter, as Shift does not for Ctrl+S.
struct KeyChord {
  GL::Key key;
  unsigned needs;
  unsigned refuses;
  KeyPlace place;
  KeyCommand command;

  bool matches(GL::Key pressed, unsigned modifiers) const {
    return pressed == key && (modifiers & needs) == needs && (modifiers & refuses) == 0;
  }
  // As the help shows it: "Ctrl+Shift+Z", "Page Up", ",".
  std::string getName() const;
};

// A line of the help: one or more chords that share a description.
struct KeyHelp {
  std::span<const KeyChord> chords;
  const char* does;
};

// Every shortcut of the editor, in the order the help lists them. Within a
// place no key and modifiers match two chords, so the order decides nothing.
std::span<const KeyHelp> getKeyHelp();

// The chord of one of `places` that the key with these modifiers makes,
// or null.
const KeyChord* findKeyChord(GL::Key key, unsigned modifiers, std::span<const KeyPlace> places);

// Where a place's chords apply, as the help says it: "the preview".
const char* getPlaceName(KeyPlace place);

// "Page Up", "F1", "Z", ",": a key's name as the help writes it.
std::string getKeyName(GL::Key key);

}  // namespace tovel::editor
