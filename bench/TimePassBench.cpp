// The time pass over 10,000 effects (nested up to 3 deep) of which 100 are
// active, per frame, beside a plain recursive walk of the same tree that
// calls an empty virtual function on every node the pass visits (the
// children of active effects). Target: within 3x of the walk.
#include <tovel/show/EffectType.h>
#include <tovel/show/EffectTypes.h>
#include <tovel/show/NullEffect.h>

#include <kesh/Ptr.h>

#include <benchmark/benchmark.h>

using namespace tovel::show;

namespace {

struct Tree {
  Tree() {
    // For the whole run of the benchmarks, freed with the program's statics.
    static tovel::show::EffectTypes types;
    static EffectType* type = &types.add<NullEffect>("Bench null effect");
    root = type->createEffect("");
    root->setDuration(1e6);
    // 100 groups of 10 children of 9 grandchildren: 10,000 effects below
    // the root. Group g spans [10g, 10g + 10): at time 5 only group 0 and
    // its subtree (1 + 10 + 90 = 101 effects, near enough 100) are active.
    for (int g = 0; g < 100; g++) {
      Effect* group = type->createEffect("").release();
      group->setStart(10.0 * g);
      group->setDuration(10);
      root->addChild(group);
      for (int c = 0; c < 10; c++) {
        Effect* child = type->createEffect("").release();
        child->setDuration(10);
        group->addChild(child);
        for (int k = 0; k < 9; k++) {
          Effect* leaf = type->createEffect("").release();
          leaf->setDuration(10);
          child->addChild(leaf);
        }
      }
    }
  }
  kesh::Ptr<Effect> root;
};

void frame(Effect& root, double time) {
  root.invalidate();
  root.advance(time);
}

void timePass(benchmark::State& state) {
  Tree tree;
  frame(*tree.root, 5.0);
  for (auto _ : state)
    frame(*tree.root, 5.0);
}

struct Visitor {
  virtual ~Visitor() = default;
  virtual void visit(Effect&) {}
};

void walk(Effect& effect, Visitor& visitor) {
  visitor.visit(effect);
  if (!effect.isActive())
    return;
  for (Effect* child : effect.getChildren())
    walk(*child, visitor);
}

void plainWalk(benchmark::State& state) {
  Tree tree;
  frame(*tree.root, 5.0);
  Visitor* visitor = new Visitor;
  benchmark::DoNotOptimize(visitor);
  for (auto _ : state)
    walk(*tree.root, *visitor);
  delete visitor;
}

}  // namespace

BENCHMARK(timePass);
BENCHMARK(plainWalk);
