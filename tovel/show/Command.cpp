/*
 * Runs several commands as one step, offering each new command to the last one for merging.
 */
#include <tovel/show/Command.h>

namespace tovel::show {

void CommandGroup::perform(std::unique_ptr<Command> command) {
  // If this throws, the group stays as it was.
  command->apply();
  if (!commands.empty() && commands.back()->merge(*command))
    return;
  commands.push_back(std::move(command));
}

void CommandGroup::apply() {
  for (auto& command : commands)
    command->apply();
}

void CommandGroup::revert() {
  for (auto it = commands.rbegin(); it != commands.rend(); ++it)
    (*it)->revert();
}

}  // namespace tovel::show
