#pragma once

#include <tovel/show/Command.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace tovel::show {

class Effect;
class PropertyKey;

// What the editor had selected: an effect, or keys of the current level's
// properties (in the order they were selected). Either may be empty.
struct Selection {
  Selection() = default;
  // From an effect, or null for nothing: where only the effect matters.
  Selection(Effect* effect) : effect(effect) {}
  explicit Selection(std::vector<PropertyKey*> keys) : keys(std::move(keys)) {}

  Effect* effect = nullptr;
  std::vector<PropertyKey*> keys;
};

// The edits made to one show, as steps that undo and redo. A step is one
// command, or a group of them (beginGroup/endGroup: a drag, from press to
// release). Each step costs what its commands hold, whatever the size of
// the show. Beyond the limit the oldest step is dropped; a new step drops
// every step that was undone.
//
// Each step also remembers what the editor had selected before the edit
// and after it (an effect, keys, or nothing); undo() and redo() make that
// the restored selection. Such an effect or key is in the show whenever
// the history stands where it was recorded.
//
// The history knows where the show was last saved: isModified() tells
// whether the show now differs from its file. The history must go, or be
// cleared, before the show it edits.
class History {
public:
  static constexpr std::size_t DEFAULT_LIMIT = 1000;

  // At least one step is kept whatever the limit.
  explicit History(std::size_t limit = DEFAULT_LIMIT);
  History(const History&) = delete;
  History& operator=(const History&) = delete;
  ~History();

  // Applies the command and records it as a step, or as part of the open
  // group's step. Outside a group, `selectedBefore` and `selectedAfter`
  // are the selection around the edit; inside one they are ignored.
  void perform(std::unique_ptr<Command> command, Selection selectedBefore = {}, Selection selectedAfter = {});
  // Commands performed from here to endGroup() are one step. Groups do
  // not nest: a second beginGroup() is ignored. A group with no command
  // leaves no step.
  void beginGroup(Selection selectedBefore = {});
  void endGroup(Selection selectedAfter = {});
  bool isGrouping() const { return group != nullptr; }

  // Takes back the last step (closing an open group first) or redoes the
  // last one undone; false when there is none.
  bool undo();
  bool redo();
  bool canUndo() const { return !done.empty() || (group && !group->isEmpty()); }
  bool canRedo() const { return !undone.empty(); }
  std::size_t getUndoCount() const { return done.size(); }
  std::size_t getRedoCount() const { return undone.size(); }
  std::size_t getLimit() const { return limit; }
  // The selected effect the last undo() or redo() brought back, and the
  // whole selection.
  Effect* getRestoredSelection() const { return restoredSelection.effect; }
  const Selection& getRestored() const { return restoredSelection; }

  // Forgets every step; the show as it stands counts as saved (a show just
  // loaded).
  void clear();
  // The show as it stands is what its file holds.
  void markSaved() { saved = current(); }
  // The show differs from what was last saved: the history stands at
  // another step than at the save, or a group is open.
  bool isModified() const { return saved != current() || (group && !group->isEmpty()); }
  // Names the state the history stands at: equal marks, the same show
  // (an edit, an undo or a redo gives another).
  std::uint64_t getMark() const { return current(); }

private:
  struct Step {
    std::unique_ptr<Command> command;
    Selection selectedBefore;
    Selection selectedAfter;
    // Names the state after this step, for the saved mark.
    std::uint64_t serial = 0;
  };
  static constexpr std::uint64_t NOWHERE = UINT64_MAX;

  void push(Step step);
  std::uint64_t current() const { return done.empty() ? base : done.back().serial; }

  std::size_t limit;
  std::deque<Step> done;
  // The next step to redo is at the back.
  std::vector<Step> undone;
  std::unique_ptr<CommandGroup> group;
  Selection groupSelection;
  Selection restoredSelection;
  // The state before the oldest step kept.
  std::uint64_t base = 0;
  std::uint64_t nextSerial = 1;
  // The state last saved; NOWHERE once no undo or redo can reach it.
  std::uint64_t saved = 0;
};

}  // namespace tovel::show
