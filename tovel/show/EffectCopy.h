#pragma once

#include <kesh/Ptr.h>

#include <string>

namespace tovel::show {

class Effect;

// Copies of effects for the editor's clipboard, paste and duplicate.

// A detached copy of `source` with its whole subtree: the same types,
// names, times, property keys (values, order and interpolation modes),
// property drivers and children in order. Null, after the type's logged
// warning, when an effect of the subtree refuses to initialise. The copy
// is a tree of its own, so its names may equal the source's until
// makeNamesUnique.
[[nodiscard]] kesh::Ptr<Effect> copyEffect(const Effect& source);

// Renames each effect of `copy`'s subtree whose name `tree`'s whole tree
// uses, so that no name is used twice in both: "Name" becomes "Name 2", then
// "Name 3" and so on, and a name already ending in " N" counts on from
// its stem ("Clear screen 1" becomes "Clear screen 2"). Automatic "auto:"
// names get fresh automatic ones. `copy` must not be in `tree`'s tree.
void makeNamesUnique(Effect& copy, Effect& tree);

// The first of "stem 2", "stem 3"... (see makeNamesUnique) that neither
// tree uses.
std::string findFreeName(const std::string& name, Effect& tree, Effect& other);

}  // namespace tovel::show
