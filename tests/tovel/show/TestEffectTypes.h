#pragma once

#include <kesh/NameRegistry.h>
#include <tovel/show/EffectTypes.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

namespace test {

// A name registry current for the run of a test program that makes
// managed objects without an engine or a library: set up before, and torn
// down after, every environment registered later. Once per program.
inline bool holdNameRegistry() {
  class Holder : public ::testing::Environment {
  public:
    void SetUp() override {
      names = std::make_unique<kesh::NameRegistry>();
      names->makeCurrent();
    }
    void TearDown() override { names.reset(); }

  private:
    std::unique_ptr<kesh::NameRegistry> names;
  };
  static const bool held = (::testing::AddGlobalTestEnvironment(new Holder), true);
  return held;
}

// Effect types held for the run of a test program, as an engine holds
// them for the production: made by `fill` before the first test, gone after
// the last and so before the program exits, with the name registry they
// and every test's managed objects are listed in. Called at namespace
// scope:
//   const bool held = test::holdEffectTypes([](auto& types) { ... });
inline bool holdEffectTypes(std::function<void(tovel::show::EffectTypes&)> fill) {
  class Holder : public ::testing::Environment {
  public:
    explicit Holder(std::function<void(tovel::show::EffectTypes&)> fill) : fill(std::move(fill)) {}
    void SetUp() override {
      types = std::make_unique<tovel::show::EffectTypes>();
      fill(*types);
    }
    void TearDown() override { types.reset(); }

  private:
    std::function<void(tovel::show::EffectTypes&)> fill;
    std::unique_ptr<tovel::show::EffectTypes> types;
  };
  holdNameRegistry();
  ::testing::AddGlobalTestEnvironment(new Holder(std::move(fill)));
  return true;
}

// The engine's built-in types, for a test program that makes shows
// without an engine; every file that needs them calls this, and they are
// made once per program.
inline bool useBuiltInEffectTypes() {
  static const bool held = holdEffectTypes([](tovel::show::EffectTypes& types) { types.addBuiltIn(); });
  return held;
}

}  // namespace test
