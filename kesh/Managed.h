#pragma once

#include <kesh/Exception.h>
#include <kesh/FreshName.h>
#include <kesh/NameRegistry.h>

#include <string>
#include <typeindex>
#include <vector>

namespace kesh {

// A uniquely named live instance of T, listed in the name registry that
// was current when it was made (kesh::Library owns one), from the end of
// this base's construction to the start of its destruction. The registry
// does not own it. Names order byte-wise. One made while no registry is
// current, or that outlives its registry, is listed nowhere: it keeps a
// name but nobody finds it, and no name is refused to it.
template <typename T>
class Managed : private ManagedName {
public:
  explicit Managed(const std::string& name = std::string()) {
    registry = NameRegistry::getCurrent();
    if (!registry)
      this->name = name.empty() ? freshName() : name;
    else if (name.empty())
      this->name = generateName(table());
    else if (table().count(name))
      throw Exception("Duplicate name for managed object");
    else
      this->name = name;
    if (registry)
      table()[this->name] = this;
  }
  Managed(const Managed&) : Managed(std::string()) {}
  Managed& operator=(const Managed&) { return *this; }
  virtual ~Managed() {
    if (registry)
      table().erase(name);
  }

  const std::string& getName() const { return name; }

  // An empty name asks for a fresh automatic one; a name held by another
  // live instance is refused and nothing changes.
  bool setName(const std::string& newName) {
    if (!registry) {
      name = newName.empty() ? freshName() : newName;
      return true;
    }
    std::string target = newName.empty() ? generateName(table()) : newName;
    if (target == name)
      return true;
    if (table().count(target))
      return false;
    table().erase(name);
    name = target;
    table()[name] = this;
    return true;
  }

  // Looked up in the current registry; null when none is current.
  static T* find(const std::string& name) {
    NameRegistry* current = NameRegistry::getCurrent();
    if (name.empty() || !current)
      return nullptr;
    NameRegistry::Table& instances = current->getTable(typeid(T));
    auto it = instances.find(name);
    return it == instances.end() ? nullptr : static_cast<T*>(static_cast<Managed*>(it->second));
  }

  static void collect(std::vector<T*>& instances) {
    instances.clear();
    if (NameRegistry* current = NameRegistry::getCurrent())
      for (auto& [key, instance] : current->getTable(typeid(T)))
        instances.push_back(static_cast<T*>(static_cast<Managed*>(instance)));
  }

private:
  NameRegistry::Table& table() const { return registry->getTable(typeid(T)); }

  // A fresh name (kesh::freshName) that no live instance holds: someone
  // may have given one of the same form.
  static std::string generateName(const NameRegistry::Table& instances) {
    for (;;) {
      std::string candidate = freshName();
      if (!instances.count(candidate))
        return candidate;
    }
  }
};

}  // namespace kesh
