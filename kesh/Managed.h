#pragma once

#include <kesh/Exception.h>
#include <kesh/FreshName.h>

#include <map>
#include <string>
#include <vector>

namespace kesh {

// A per-type registry of uniquely named live instances. The registry does
// not own them; an instance is listed from the end of this base's
// construction to the start of its destruction. Names order byte-wise.
template <typename T>
class Managed {
public:
  explicit Managed(const std::string& name = std::string()) {
    if (name.empty())
      this->name = generateName();
    else if (registry().count(name))
      throw Exception("Duplicate name for managed object");
    else
      this->name = name;
    registry()[this->name] = this;
  }
  Managed(const Managed&) : Managed(std::string()) {}
  Managed& operator=(const Managed&) { return *this; }
  virtual ~Managed() { registry().erase(name); }

  const std::string& getName() const { return name; }

  // An empty name asks for a fresh automatic one; a name held by another
  // live instance is refused and nothing changes.
  bool setName(const std::string& newName) {
    std::string target = newName.empty() ? generateName() : newName;
    if (target == name)
      return true;
    if (registry().count(target))
      return false;
    registry().erase(name);
    name = target;
    registry()[name] = this;
    return true;
  }

  static T* find(const std::string& name) {
    if (name.empty())
      return nullptr;
    auto it = registry().find(name);
    return it == registry().end() ? nullptr : static_cast<T*>(it->second);
  }

  static void collect(std::vector<T*>& instances) {
    instances.clear();
    for (auto& [key, instance] : registry())
      instances.push_back(static_cast<T*>(instance));
  }

private:
  // A fresh name (kesh::freshName) that no live instance holds: someone
  // may have given one of the same form.
  static std::string generateName() {
    for (;;) {
      std::string candidate = freshName();
      if (!registry().count(candidate))
        return candidate;
    }
  }
  // Never destroyed: an instance may go at any point of the process's end,
  // static destruction included, and must find its registry there. What is
  // left at exit is this empty map, one per managed type.
  static std::map<std::string, Managed*>& registry() {
    static auto* instances = new std::map<std::string, Managed*>;
    return *instances;
  }

  std::string name;
};

}  // namespace kesh
