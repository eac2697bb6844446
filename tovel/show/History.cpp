#include <tovel/show/History.h>

#include <algorithm>

namespace tovel::show {

History::History(std::size_t limit) : limit(std::max<std::size_t>(limit, 1)) {}

History::~History() {
  clear();
}

void History::perform(std::unique_ptr<Command> command, Effect* selectedBefore, Effect* selectedAfter) {
  if (group) {
    group->perform(std::move(command));
    return;
  }
  command->apply();
  push(Step{std::move(command), selectedBefore, selectedAfter});
}

void History::beginGroup(Effect* selectedBefore) {
  if (group)
    return;
  group = std::make_unique<CommandGroup>();
  groupSelection = selectedBefore;
}

void History::endGroup(Effect* selectedAfter) {
  if (!group)
    return;
  std::unique_ptr<CommandGroup> made = std::move(group);
  if (made->isEmpty())
    return;
  push(Step{std::move(made), groupSelection, selectedAfter});
}

void History::push(Step step) {
  // What was undone cannot come back after a new edit; nor can the saved
  // state if it lay there.
  for (const Step& gone : undone)
    if (gone.serial == saved)
      saved = NOWHERE;
  // Newest first: a later step may hold a key of an effect an earlier one
  // holds (either order is safe, this one frees the key before its effect).
  while (!undone.empty())
    undone.pop_back();
  step.serial = nextSerial++;
  done.push_back(std::move(step));
  while (done.size() > limit) {
    base = done.front().serial;
    done.pop_front();
  }
}

bool History::undo() {
  endGroup(nullptr);
  if (done.empty())
    return false;
  Step step = std::move(done.back());
  done.pop_back();
  step.command->revert();
  restoredSelection = step.selectedBefore;
  undone.push_back(std::move(step));
  return true;
}

bool History::redo() {
  endGroup(nullptr);
  if (undone.empty())
    return false;
  Step step = std::move(undone.back());
  undone.pop_back();
  step.command->apply();
  restoredSelection = step.selectedAfter;
  done.push_back(std::move(step));
  return true;
}

void History::clear() {
  group.reset();
  while (!undone.empty())
    undone.pop_back();
  // Oldest first: each step frees what it holds in the show as it stood.
  while (!done.empty())
    done.pop_front();
  base = nextSerial++;
  saved = base;
  restoredSelection = nullptr;
}

}  // namespace tovel::show
