/*
 * Keeps one program-wide pointer to the registry in use, which the destructor clears along with
 * every listed instance's link back to its registry.
 */
#include <kesh/NameRegistry.h>

#include <kesh/Exception.h>

namespace kesh {

namespace {

// Installed by the registry's owner; see makeCurrent().
NameRegistry* current = nullptr;

}  // namespace

NameRegistry::~NameRegistry() {
  if (current == this)
    current = nullptr;
  for (auto& [type, table] : tables)
    for (auto& [name, instance] : table)
      instance->registry = nullptr;
}

NameRegistry* NameRegistry::getCurrent() {
  return current;
}

void NameRegistry::makeCurrent() {
  // Checked before the assignment, so a refused call leaves the earlier registry current.
  if (current && current != this)
    throw Exception("Another name registry is current");
  current = this;
}

size_t NameRegistry::count() const {
  size_t total = 0;
  for (auto& [type, table] : tables)
    total += table.size();
  return total;
}

}  // namespace kesh
