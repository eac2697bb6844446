#pragma once

#include <kesh/NameRegistry.h>

#include <memory>

namespace test {

// The name registry a test's managed instances are listed in, so they can
// be found by name and their names are refused to others: the test's own,
// current while it lives, unless the program already holds a current one.
class CurrentNames {
public:
  CurrentNames() {
    if (!kesh::NameRegistry::getCurrent()) {
      own = std::make_unique<kesh::NameRegistry>();
      own->makeCurrent();
    }
  }

private:
  std::unique_ptr<kesh::NameRegistry> own;
};

}  // namespace test
