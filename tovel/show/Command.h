#pragma once

#include <memory>
#include <vector>

namespace tovel::show {

// One edit of a show that makes and takes back its own change (see
// History). A command holds only what it needs to revert: the old value,
// or the effect or key it took out of the show, never a copy of the show.
// apply() and revert() alternate, starting with apply(), and each runs on
// the show exactly as the other left it: History sees to that by undoing
// and redoing in order.
class Command {
public:
  Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  virtual ~Command() = default;

  virtual void apply() = 0;
  virtual void revert() = 0;
  // `next` was just applied after this one (a later step of the same
  // drag). True when this command now stands for both: it reverts to the
  // state before itself and applies to the state after `next`, which the
  // history then drops.
  virtual bool merge(Command& /*next*/) { return false; }
};

// Commands made one step: applied in order, reverted in reverse order.
// A new command that merges into the last one takes no further room, so a
// drag of any length holds one command per thing it changed.
class CommandGroup : public Command {
public:
  // Applies the command and keeps it (merged into the last one when that
  // takes it).
  void perform(std::unique_ptr<Command> command);
  bool isEmpty() const { return commands.empty(); }
  std::size_t getSize() const { return commands.size(); }

  void apply() override;
  void revert() override;

private:
  std::vector<std::unique_ptr<Command>> commands;
};

}  // namespace tovel::show
