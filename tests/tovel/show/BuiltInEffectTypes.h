#pragma once

#include <tovel/show/EffectTypes.h>

#include <gtest/gtest.h>

#include <memory>

namespace test {

// The engine's effect types for a test program that makes shows without an
// engine: held from before the first test to after the last, and gone
// before the program exits. Each test file that needs them calls this at
// namespace scope; the types are made once per program.
inline bool useBuiltInEffectTypes() {
  class Holder : public ::testing::Environment {
  public:
    void SetUp() override {
      types = std::make_unique<tovel::show::EffectTypes>();
      types->addBuiltIn();
    }
    void TearDown() override { types.reset(); }

  private:
    std::unique_ptr<tovel::show::EffectTypes> types;
  };
  static const bool added = (::testing::AddGlobalTestEnvironment(new Holder), true);
  return added;
}

}  // namespace test
