#pragma once

#include <string>

namespace kesh {

// A name nobody gave: "auto:" and eight letters counted up from
// "aaaaaaaa", the next one on each call, from any thread. Names never
// repeat within a run and come in the same order from run to run. The
// counter is a plain integer with no destructor, the one piece of state
// the whole program shares here.
std::string freshName();

}  // namespace kesh
