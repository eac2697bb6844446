#pragma once

#include "CurrentNames.h"

#include <kesh/CodecRegistry.h>
#include <kesh/Ptr.h>

#include <utility>

namespace test {

// A codec registry that is the current one from construction to
// destruction: a test's own, empty start. Managed instances are named in a
// name registry of its own too, unless the test program holds one for its
// whole run.
class CurrentRegistry : public kesh::CodecRegistry {
public:
  CurrentRegistry() { makeCurrent(); }

  // Makes a codec, hands it to the registry and returns it.
  template <typename C, typename... Args>
  C& make(Args&&... args) {
    return add(kesh::Ptr<C>(new C(std::forward<Args>(args)...)));
  }

private:
  CurrentNames names;
};

}  // namespace test
