/*
 * Keeps the editor's shortcuts in one table and answers two questions from it: which chord a key
 * press makes, and what the help should list. A lookup takes the key, modifier bits as
 * getHeldModifiers returns them, and the places that apply at that moment, and gives back the
 * matching row with its command. The help reads the same rows and builds the key names from them,
 * so a changed chord shows there too, while its description is plain text to be kept in step by
 * hand. Nothing here carries out a command.
 */
#include <tovel/editor/KeyChords.h>

#include <tovel/GL/Context.h>

#include <algorithm>

namespace tovel::editor {

unsigned getHeldModifiers() {
  const GL::Context* context = GL::Context::get();
  if (!context)
    return NO_MODIFIER;
  auto held = [context](GL::Key left, GL::Key right) {
    return context->isKeyDown(left) || context->isKeyDown(right);
  };
  // Left and right keys set the same bit, so Ctrl and Shift held together give 1 | 2 = 3 whichever
  // side they are on.
  unsigned modifiers = NO_MODIFIER;
  if (held(GL::Key::LCTRL, GL::Key::RCTRL))
    modifiers |= CONTROL;
  if (held(GL::Key::LSHIFT, GL::Key::RSHIFT))
    modifiers |= SHIFT;
  if (held(GL::Key::LALT, GL::Key::RALT))
    modifiers |= ALT;
  return modifiers;
}

namespace {

using enum KeyPlace;
using enum KeyCommand;
using GL::Key;

// Keys that never took a modifier into account still do not: Ctrl+Left
// seeks as Left does. Ctrl+Z refuses Shift because Ctrl+Shift+Z redoes;
// the transport keys of musical time refuse Ctrl, which the selection's
// keys take. Left and Right refuse Shift, which makes them step a frame.
const KeyChord kToggle[] = {{Key::TAB, NO_MODIFIER, NO_MODIFIER, EVERYWHERE, TOGGLE_INTERFACE}};
// The columns are the key, the modifiers needed, those refused, the place and the command. Nothing
// is refused here, so Shift+Escape works as well.
const KeyChord kEscape[] = {{Key::ESCAPE, NO_MODIFIER, NO_MODIFIER, EVERYWHERE, ESCAPE}};
const KeyChord kHelp[] = {{Key::F1, NO_MODIFIER, NO_MODIFIER, EVERYWHERE, HELP}};
const KeyChord kUndo[] = {{Key('Z'), CONTROL, SHIFT, EDITOR, UNDO}};
// Two ways to the same command; Ctrl+Y ignores Shift.
const KeyChord kRedo[] = {{Key('Z'), CONTROL | SHIFT, NO_MODIFIER, EDITOR, REDO},
                          {Key('Y'), CONTROL, NO_MODIFIER, EDITOR, REDO}};
const KeyChord kSave[] = {{Key('S'), CONTROL, NO_MODIFIER, EDITOR, SAVE}};
// Not in an entry, so that these do not act on the selected keys or effect while text is being
// typed.
const KeyChord kClipboard[] = {{Key('C'), CONTROL, NO_MODIFIER, NOT_IN_ENTRY, COPY},
                               {Key('X'), CONTROL, NO_MODIFIER, NOT_IN_ENTRY, CUT},
                               {Key('V'), CONTROL, NO_MODIFIER, NOT_IN_ENTRY, PASTE}};
const KeyChord kDuplicate[] = {{Key('D'), CONTROL, NO_MODIFIER, NOT_IN_ENTRY, DUPLICATE}};
const KeyChord kDelete[] = {{Key::DELETE, NO_MODIFIER, NO_MODIFIER, NOT_IN_ENTRY, DELETE_SELECTION}};
const KeyChord kPause[] = {{Key::SPACE, NO_MODIFIER, NO_MODIFIER, PREVIEW, PAUSE}};
const KeyChord kSeconds[] = {{Key::LEFT, NO_MODIFIER, SHIFT, PREVIEW, SECOND_BACK},
                             {Key::RIGHT, NO_MODIFIER, SHIFT, PREVIEW, SECOND_ON}};
const KeyChord kFrames[] = {{Key::LEFT, SHIFT, NO_MODIFIER, PREVIEW, FRAME_BACK},
                            {Key::RIGHT, SHIFT, NO_MODIFIER, PREVIEW, FRAME_ON}};
const KeyChord kBeats[] = {{Key::UP, NO_MODIFIER, NO_MODIFIER, PREVIEW, BEAT_ON},
                           {Key::DOWN, NO_MODIFIER, NO_MODIFIER, PREVIEW, BEAT_BACK}};
const KeyChord kBars[] = {{Key::PAGEUP, NO_MODIFIER, NO_MODIFIER, PREVIEW, BAR_ON},
                          {Key::PAGEDOWN, NO_MODIFIER, NO_MODIFIER, PREVIEW, BAR_BACK}};
const KeyChord kEnds[] = {{Key::HOME, NO_MODIFIER, NO_MODIFIER, PREVIEW, TO_START},
                          {Key::END, NO_MODIFIER, NO_MODIFIER, PREVIEW, TO_END}};
// This place is a value of its own, not a combination: findKeyChord compares places for equality,
// so a caller must pass PREVIEW_OR_TIMELINE itself, and PREVIEW alone does not find these.
const KeyChord kKeys[] = {{Key(','), NO_MODIFIER, NO_MODIFIER, PREVIEW_OR_TIMELINE, PREVIOUS_KEY},
                          {Key('.'), NO_MODIFIER, NO_MODIFIER, PREVIEW_OR_TIMELINE, NEXT_KEY}};
const KeyChord kCycle[] = {{Key('E'), NO_MODIFIER, NO_MODIFIER, TIMELINE, CYCLE_INTERPOLATION}};
const KeyChord kLoopPoints[] = {{Key('I'), NO_MODIFIER, CONTROL, NOT_IN_ENTRY_OR_MENU, LOOP_START},
                                {Key('O'), NO_MODIFIER, CONTROL, NOT_IN_ENTRY_OR_MENU, LOOP_END}};
const KeyChord kLooping[] = {{Key('L'), NO_MODIFIER, CONTROL, NOT_IN_ENTRY_OR_MENU, LOOPING}};
const KeyChord kMarker[] = {{Key('M'), NO_MODIFIER, CONTROL, NOT_IN_ENTRY_OR_MENU, ADD_MARKER}};
const KeyChord kMarkers[] = {{Key('['), NO_MODIFIER, CONTROL, NOT_IN_ENTRY_OR_MENU, PREVIOUS_MARKER},
                             {Key(']'), NO_MODIFIER, CONTROL, NOT_IN_ENTRY_OR_MENU, NEXT_MARKER}};
const KeyChord kGraph[] = {{Key('G'), NO_MODIFIER, CONTROL, NOT_IN_ENTRY_OR_MENU, GRAPH_VIEW}};

// A chord array takes effect only once it is listed here, since both the lookup and the help go
// through this table. The spans point into the arrays above, which must therefore last as long as
// the table. Where a description names several actions, they follow the order of the chords, as
// copy, cut, paste do for C, X and V.
const KeyHelp kHelpLines[] = {
    {kToggle, "show or hide the editor"},
    {kEscape, "close a menu or this help; leave an entry; else quit"},
    {kHelp, "show or hide this help"},
    {kUndo, "undo (the selection comes back too)"},
    {kRedo, "redo"},
    {kSave, "save the show"},
    {kClipboard, "copy, cut, paste the selected keys or effect"},
    {kDuplicate, "duplicate the selected keys or effect"},
    {kDelete, "delete the selected keys, effect or marker"},
    {kLoopPoints, "the loop region's start, end at the playhead"},
    {kLooping, "looping on or off"},
    {kMarker, "a marker at the playhead"},
    {kMarkers, "the previous and next marker"},
    {kPause, "pause or resume"},
    {kSeconds, "a second back or on"},
    {kFrames, "a frame back or on (at the render's 60 frames per second)"},
    {kBeats, "a beat on or back (with a tempo)"},
    {kBars, "a bar on or back (with a tempo)"},
    {kEnds, "the start; just before the end"},
    {kKeys, "the previous and next key of the track clicked last"},
    {kCycle, "the next interpolation of the key under the pointer"},
    {kGraph, "open or close the graph view of the track clicked last, else the selected effect"},
};

}  // namespace

// Named keys are looked up by their distance from ESCAPE, so the names must follow the order of
// GL::Key. Left and right modifiers have separate entries with the same name.
std::string getKeyName(GL::Key key) {
  static const char* const kNamed[] = {
      "Escape", "Tab",  "Enter", "Backspace", "Insert", "Delete",  "Shift",     "Shift", "Ctrl", "Ctrl", "Alt",
      "Alt",    "Up",   "Down",  "Left",      "Right",  "Page Up", "Page Down", "Home",  "End",  "F1",   "F2",
      "F3",     "F4",   "F5",    "F6",        "F7",     "F8",      "F9",        "F10",   "F11",  "F12"};
  // This catches a missing or extra name, but not two that are swapped.
  static_assert(std::size(kNamed) == GL::Key::F12 - GL::Key::ESCAPE + 1, "a name for every named key");
  // Space has no entry in the table, so it is named before the lookup.
  if (key == GL::Key::SPACE)
    return "Space";
  if (key >= GL::Key::ESCAPE && key <= GL::Key::F12)
    return kNamed[key - GL::Key::ESCAPE];
  // Character keys have their character as their value: Key('Z') gives "Z".
  return std::string(1, char(key));
}

// Only needed modifiers are named, in the fixed order Ctrl, Shift, Alt. What a chord refuses is
// left out: undo reads "Ctrl+Z" although it refuses Shift.
std::string KeyChord::getName() const {
  std::string name;
  if (needs & CONTROL)
    name += "Ctrl+";
  if (needs & SHIFT)
    name += "Shift+";
  if (needs & ALT)
    name += "Alt+";
  return name + getKeyName(key);
}

const char* getPlaceName(KeyPlace place) {
  // Without a default case, a compiler that checks switches over enums can point out a new place
  // that has no name yet.
  switch (place) {
    case EVERYWHERE:
      return "anywhere";
    case EDITOR:
      return "the editor, entries too";
    case NOT_IN_ENTRY:
      return "the editor, not in an entry";
    case NOT_IN_ENTRY_OR_MENU:
      return "the editor, not in an entry or a menu";
    case PREVIEW:
      return "the preview";
    case TIMELINE:
      return "the timeline";
    case PREVIEW_OR_TIMELINE:
      return "the preview or the timeline";
  }
  return "";
}

std::span<const KeyHelp> getKeyHelp() {
  return kHelpLines;
}

// For Ctrl+Shift+Z the modifiers are 3. Undo refuses Shift, and 3 & 2 is not zero, so its row is
// passed over; redo needs 3 and refuses nothing, so it matches if EDITOR is among the places. The
// result points into the static table: it stays valid and must not be freed.
const KeyChord* findKeyChord(GL::Key key, unsigned modifiers, std::span<const KeyPlace> places) {
  for (const KeyHelp& line : kHelpLines)
    for (const KeyChord& chord : line.chords)
      if (chord.matches(key, modifiers) && std::find(places.begin(), places.end(), chord.place) != places.end())
        return &chord;
  return nullptr;
}

}  // namespace tovel::editor
