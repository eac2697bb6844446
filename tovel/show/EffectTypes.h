#pragma once

#include <tovel/show/EffectType.h>

#include <kesh/Ptr.h>

#include <string>
#include <vector>

namespace tovel::show {

// The effect types a program offers, with one owner: the engine holds the
// built-in ones for as long as it runs, and a test without an engine, or
// with types of its own, holds an EffectTypes of its own. A type is listed
// (EffectType::find, collect) from add() until its EffectTypes is
// destroyed, which deletes its types, the newest first. Effects made from
// a type must go before it.
class EffectTypes {
public:
  // Empty; addBuiltIn() adds the engine's.
  EffectTypes() = default;
  EffectTypes(const EffectTypes&) = delete;
  EffectTypes& operator=(const EffectTypes&) = delete;
  ~EffectTypes();

  // Every type the engine offers. A new type is one file pair (the effect
  // class) and one line in this function. Throws "Duplicate name for
  // managed object" while another EffectTypes holds them.
  void addBuiltIn();

  // A type making effects of class T, named `name`, held here. Throws
  // "Duplicate name for managed object" when the name is taken.
  template <typename T>
  EffectTemplate<T>& add(const std::string& name) {
    auto* type = new EffectTemplate<T>(name);
    types.emplace_back(type);
    return *type;
  }

private:
  std::vector<kesh::Ptr<EffectType>> types;
};

}  // namespace tovel::show
