#pragma once

#include <map>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace kesh {

class NameRegistry;

// What the registry knows of a managed instance: its name and the registry
// it is listed in. The typed part is Managed<T>.
class ManagedName {
protected:
  ManagedName() = default;
  ~ManagedName() = default;

  // Null once the registry it was listed in is gone.
  NameRegistry* registry = nullptr;
  std::string name;

  friend class NameRegistry;
};

// The live managed instances of every type, by type and name. The registry
// does not own them. Its owner (kesh::Library) installs it with
// makeCurrent(); new instances are listed in the current one. At most one
// registry is current at a time; destroying it leaves none current.
//
// An instance that outlives its registry keeps its name but is listed
// nowhere: it can no longer be found, and its destructor has nothing to do.
class NameRegistry {
public:
  using Table = std::map<std::string, ManagedName*>;

  NameRegistry() = default;
  NameRegistry(const NameRegistry&) = delete;
  NameRegistry& operator=(const NameRegistry&) = delete;
  ~NameRegistry();

  // Null when no owner installed one.
  static NameRegistry* getCurrent();
  // Throws Exception "Another name registry is current" when a different
  // registry is current; making the current one current again is harmless.
  void makeCurrent();

  // The names of one managed type, ordered byte-wise.
  Table& getTable(std::type_index type) { return tables[type]; }

  // Live instances of every type.
  size_t count() const;

private:
  std::unordered_map<std::type_index, Table> tables;
};

}  // namespace kesh
