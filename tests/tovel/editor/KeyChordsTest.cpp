// The editor's key table: which chord a key with modifiers makes in each
// place, that no two chords of a place could both match, and that the
// README's key table says what the editor's does.
#include <tovel/editor/KeyChords.h>

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace tovel::editor;
using tovel::GL::Key;

namespace {

// Each list holds the places that count as active in one situation, and findKeyChord() gets it as
// its filter. Here no entry and no menu has the keys, so the NOT_IN_ENTRY places join the general
// ones; kInEntry drops them, which is why Ctrl+C finds nothing there while Ctrl+S still does.
const KeyPlace kGlobal[] = {KeyPlace::EVERYWHERE, KeyPlace::EDITOR, KeyPlace::NOT_IN_ENTRY,
                            KeyPlace::NOT_IN_ENTRY_OR_MENU};
const KeyPlace kInEntry[] = {KeyPlace::EVERYWHERE, KeyPlace::EDITOR};
const KeyPlace kHidden[] = {KeyPlace::EVERYWHERE};
// The preview and the timeline share PREVIEW_OR_TIMELINE, so the comma is found on both, while
// Shift+Right is found on the preview alone.
const KeyPlace kPreview[] = {KeyPlace::PREVIEW, KeyPlace::PREVIEW_OR_TIMELINE};
const KeyPlace kTimeline[] = {KeyPlace::TIMELINE, KeyPlace::PREVIEW_OR_TIMELINE};

// One press and the chord it should make. The name becomes part of the test's name, so it must be
// unique and made of letters, digits or underscores. The command is compared only when found is
// true; in the other rows it just shows which command must stay out of reach.
struct Press {
  const char* name;
  Key key;
  unsigned modifiers;
  std::span<const KeyPlace> places;
  bool found;
  KeyCommand command;
};

// Some rows hold a modifier the command can do without: Ctrl+Alt+C still copies and Shift+comma
// still goes to the previous key. An extra modifier spoils a press only in rows such as Ctrl+I,
// which sets no loop point.
const Press kPresses[] = {
    {"ctrlZUndoes", Key('Z'), CONTROL, kGlobal, true, KeyCommand::UNDO},
    {"ctrlShiftZRedoes", Key('Z'), CONTROL | SHIFT, kGlobal, true, KeyCommand::REDO},
    {"ctrlShiftYRedoesToo", Key('Y'), CONTROL | SHIFT, kGlobal, true, KeyCommand::REDO},
    {"zAloneIsNothing", Key('Z'), NO_MODIFIER, kGlobal, false, KeyCommand::UNDO},
    {"ctrlSSavesInAnEntry", Key('S'), CONTROL, kInEntry, true, KeyCommand::SAVE},
    {"ctrlCCopiesNotInAnEntry", Key('C'), CONTROL, kInEntry, false, KeyCommand::COPY},
    {"ctrlCCopies", Key('C'), CONTROL | ALT, kGlobal, true, KeyCommand::COPY},
    {"ctrlDeleteDeletes", Key::DELETE, CONTROL, kGlobal, true, KeyCommand::DELETE_SELECTION},
    {"shiftISetsTheLoopStart", Key('I'), SHIFT, kGlobal, true, KeyCommand::LOOP_START},
    {"ctrlIIsNoLoopPoint", Key('I'), CONTROL, kGlobal, false, KeyCommand::LOOP_START},
    {"tabWhileHidden", Key::TAB, CONTROL, kHidden, true, KeyCommand::TOGGLE_INTERFACE},
    {"f1WhileHidden", Key::F1, NO_MODIFIER, kHidden, true, KeyCommand::HELP},
    {"ctrlZWhileHiddenIsNothing", Key('Z'), CONTROL, kHidden, false, KeyCommand::UNDO},
    {"ctrlLeftOnThePreview", Key::LEFT, CONTROL, kPreview, true, KeyCommand::SECOND_BACK},
    {"shiftLeftStepsAFrameBack", Key::LEFT, SHIFT, kPreview, true, KeyCommand::FRAME_BACK},
    {"ctrlShiftRightStepsAFrameOn", Key::RIGHT, CONTROL | SHIFT, kPreview, true, KeyCommand::FRAME_ON},
    {"shiftRightOnTheTimelineIsNothing", Key::RIGHT, SHIFT, kTimeline, false, KeyCommand::FRAME_ON},
    {"commaOnThePreview", Key(','), NO_MODIFIER, kPreview, true, KeyCommand::PREVIOUS_KEY},
    {"commaOnTheTimeline", Key(','), SHIFT, kTimeline, true, KeyCommand::PREVIOUS_KEY},
    {"eOnTheTimeline", Key('E'), NO_MODIFIER, kTimeline, true, KeyCommand::CYCLE_INTERPOLATION},
    {"eOnThePreviewIsNothing", Key('E'), NO_MODIFIER, kPreview, false, KeyCommand::CYCLE_INTERPOLATION},
    {"spaceOnTheTimelineIsNothing", Key::SPACE, NO_MODIFIER, kTimeline, false, KeyCommand::PAUSE},
    {"spaceAnywhereElseIsNothing", Key::SPACE, NO_MODIFIER, kGlobal, false, KeyCommand::PAUSE},
};

class KeyChordFound : public ::testing::TestWithParam<Press> {};

TEST_P(KeyChordFound, byKeyModifiersAndPlace) {
  const Press& press = GetParam();
  const KeyChord* chord = findKeyChord(press.key, press.modifiers, press.places);
  ASSERT_EQ(chord != nullptr, press.found);
  if (chord) {
    EXPECT_EQ(chord->command, press.command);
  }
}

INSTANTIATE_TEST_SUITE_P(, KeyChordFound, ::testing::ValuesIn(kPresses),
                         [](const auto& info) { return std::string(info.param.name); });

// With every combination of modifiers, each chord is the only one of its
// place that matches, and each line of the help lists chords of one place:
// the help's headings would otherwise lie.
TEST(KeyChords, eachPressMakesOneChordAndEachLineOnePlace) {
  // The pointers are used after the loop that gathers them, so the chords have to outlive each
  // getKeyHelp() call.
  std::vector<const KeyChord*> chords;
  for (const KeyHelp& help : getKeyHelp()) {
    // The loop below calls front(), which is undefined on an empty list, so this has to stop the
    // test.
    ASSERT_FALSE(help.chords.empty()) << help.does;
    for (const KeyChord& chord : help.chords) {
      EXPECT_EQ(chord.place, help.chords.front().place) << chord.getName();
      EXPECT_EQ(chord.needs & chord.refuses, 0u) << chord.getName();
      chords.push_back(&chord);
    }
  }
  // The values 0 to 7 are the subsets of three modifier bits. Each pair comes up in both orders,
  // so pressing only a's key is enough.
  for (const KeyChord* a : chords)
    for (const KeyChord* b : chords)
      for (unsigned modifiers = 0; modifiers < 8; modifiers++)
        if (a != b && a->place == b->place) {
          EXPECT_FALSE(a->matches(a->key, modifiers) && b->matches(a->key, modifiers))
              << a->getName() << " and " << b->getName() << " with modifiers " << modifiers;
        }
}

TEST(KeyChords, namesAsTheHelpWritesThem) {
  EXPECT_EQ(getKeyName(Key::PAGEDOWN), "Page Down");
  EXPECT_EQ(getKeyName(Key::F12), "F12");
  EXPECT_EQ(getKeyName(Key::SPACE), "Space");
  EXPECT_EQ(getKeyName(Key('[')), "[");
  EXPECT_EQ((KeyChord{Key('Z'), CONTROL | SHIFT, NO_MODIFIER, KeyPlace::EDITOR, KeyCommand::REDO}.getName()),
            "Ctrl+Shift+Z");
}

// The README's "## Keys" table, row by row: the chords' names (a name of
// one sign, as "[", in backquotes), what they do and where.
TEST(KeyChords, theReadmeTableIsTheEditorsTable) {
  std::ifstream file("README.md");
  ASSERT_TRUE(file) << "run from the source folder";
  std::vector<std::string> rows;
  std::string line;
  bool inKeys = false;
  while (std::getline(file, line)) {
    // rfind() with position 0 tests whether the line starts with the text. Any other "## " heading
    // ends the table, but a "### " one does not; a rule line starting "|-" fails the "| " test and
    // is left out.
    if (line.rfind("## ", 0) == 0)
      inKeys = line == "## Keys";
    else if (inKeys && line.rfind("| ", 0) == 0 && line.rfind("| key |", 0) != 0)
      rows.push_back(line);
  }
  std::vector<std::string> expected;
  for (const KeyHelp& help : getKeyHelp()) {
    std::string keys;
    for (const KeyChord& chord : help.chords) {
      std::string name = chord.getName();
      // "[" gets backquotes but "E" does not. The cast matters because isalnum() is undefined for
      // negative char values.
      if (name.size() == 1 && !std::isalnum(static_cast<unsigned char>(name[0])))
        name = "`" + name + "`";
      keys += (keys.empty() ? "" : ", ") + name;
    }
    expected.push_back("| " + keys + " | " + help.does + " | " + getPlaceName(help.chords.front().place) + " |");
  }
  // Comparing whole vectors makes a missing, extra or reordered row fail as well as a changed one.
  EXPECT_EQ(rows, expected);
}

}  // namespace
