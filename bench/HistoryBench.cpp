// One undo and one redo of a key move, on shows of 100 and of 10,000
// effects (each with a float property of 5 keys). A step holds only the
// key and its old place, so both sizes should cost the same order of
// time: nothing in a step grows with the show.
#include <tovel/show/EditCommands.h>
#include <tovel/show/EffectTypes.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/History.h>
#include <tovel/show/Show.h>

#include <kesh/NameRegistry.h>
#include <kesh/Ptr.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

using namespace tovel::show;

namespace {

class Keyed : public Effect {
public:
  Keyed(EffectType& type, const std::string& name) : Effect(type, name) {}
  FloatProperty alpha{"Alpha", *this, 0.f, 1.f};
};

// The bench's own type, with the built-in ones every show needs (its root
// is a "Null effect"), for the whole run of the benchmarks; freed with the
// program's statics, as is their name registry. Called before the first show is made.
EffectType& keyedType() {
  // The registry the types and every show of the run are named in, made
  // before the types and so gone after them.
  static kesh::NameRegistry names;
  names.makeCurrent();
  static tovel::show::EffectTypes types;
  static EffectType& type = [] () -> EffectType& {
    types.addBuiltIn();
    return types.add<Keyed>("Bench keyed");
  }();
  return type;
}

// `count` effects in rows of 10 under the root, 5 keys each.
kesh::Ptr<Show> makeShow(int count) {
  keyedType();
  kesh::Ptr<Show> show(Show::create(""));
  Effect* row = nullptr;
  for (int i = 0; i < count; i++) {
    Effect* effect = keyedType().createEffect("").release();
    if (i % 10 == 0) {
      show->getRoot().addChild(effect);
      row = effect;
    } else {
      row->addChild(effect);
    }
    effect->setDuration(10);
    for (int k = 0; k < 5; k++)
      effect->findProperty("Alpha")->createKey(k, "0.5");
  }
  return show;
}

// The middle key of an effect half way through the show moves from 2 s to
// 3.5 s: one step; then each iteration times its undo or its redo alone.
void keyMove(benchmark::State& state, bool timeUndo) {
  kesh::Ptr<Show> show = makeShow(int(state.range(0)));
  Effect& root = show->getRoot();
  Effect& row = *root.getChildren()[root.getChildren().size() / 2];
  PropertyKey& key = *row.getChildren().back()->findProperty("Alpha")->getKeys()[2];
  History history;
  history.perform(std::make_unique<edit::MoveKey>(key, 3.5));
  // Timing the redo, each iteration starts undone.
  if (!timeUndo)
    history.undo();
  for (auto _ : state) {
    auto begin = std::chrono::steady_clock::now();
    bool moved = timeUndo ? history.undo() : history.redo();
    auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(moved);
    (void)(timeUndo ? history.redo() : history.undo());
    state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
  }
  if (key.getTime() != (timeUndo ? 3.5 : 2.0))
    state.SkipWithError("the key is not where the steps put it");
  history.clear();
}

void BM_UndoKeyMove(benchmark::State& state) {
  keyMove(state, true);
}
void BM_RedoKeyMove(benchmark::State& state) {
  keyMove(state, false);
}

}  // namespace

BENCHMARK(BM_UndoKeyMove)->Arg(100)->Arg(10000)->UseManualTime();
BENCHMARK(BM_RedoKeyMove)->Arg(100)->Arg(10000)->UseManualTime();
