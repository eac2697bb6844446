#include <tovel/show/EffectTypes.h>
#include <tovel/show/Effect.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/NullEffect.h>

#include <kesh/Exception.h>
#include <kesh/Ptr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "TestEffectTypes.h"

using namespace tovel::show;

namespace {

// Records every update and restart it receives.
class RecordingEffect : public Effect {
public:
  RecordingEffect(EffectType& type, const std::string& name) : Effect(type, name) {}
  void update(double deltaTime) override {
    updates.push_back(deltaTime);
    elapsedSeen.push_back(getElapsed());
  }
  void restart() override { ++restarts; }
  void render() override {
    ++renders;
    Effect::render();
  }
  bool coversCanvas() const override { return covers; }
  std::vector<double> updates;
  std::vector<double> elapsedSeen;
  int restarts = 0;
  int renders = 0;
  bool covers = false;
};

class Refusing : public Effect {
public:
  Refusing(EffectType& type, const std::string& name) : Effect(type, name) {}
  // Returning false makes createEffect log the failure and return null.
  bool init() { return false; }
};

EffectTemplate<RecordingEffect>* recording = nullptr;
const bool held = test::holdEffectTypes(
    [](EffectTypes& types) { recording = &types.add<RecordingEffect>("Recording test effect"); });

EffectTemplate<RecordingEffect>& recordingType() {
  return *recording;
}

RecordingEffect* makeChild(Effect& parent, const std::string& name, double start, double duration) {
  // The cast is valid because this type creates RecordingEffect objects. release gives up the
  // Ptr's ownership, as the effect is handed to the parent below and the returned pointer is just
  // for looking at it.
  auto* e = static_cast<RecordingEffect*>(recordingType().createEffect(name).release());
  e->setStart(start);
  e->setDuration(duration);
  parent.addChild(e);
  return e;
}

// The show's per-frame driving of its root.
void frame(Effect& root, double time, double showDuration = 100.0) {
  // The default show duration of 100 lies well beyond the times used in most tests, so the root
  // itself does not end. Tests with longer times must pass their own.
  root.setDuration(showDuration);
  root.invalidate();
  root.advance(std::max(time, 0.0));
}

class TimePass : public ::testing::Test {
protected:
  kesh::Ptr<RecordingEffect> root{static_cast<RecordingEffect*>(recordingType().createEffect("root").release())};
};

}  // namespace

TEST_F(TimePass, activeFromItsStartUpToButNotAtItsEnd) {
  auto* e = makeChild(*root, "e", 1, 2);
  auto* none = makeChild(*root, "none", 1, 0);
  struct Case {
    double time;
    bool active;
  } cases[] = {{0.5, false}, {1, true}, {2.5, true}, {2.999, true}, {3, false}, {3.001, false}};
  for (auto c : cases) {
    frame(*root, c.time);
    EXPECT_EQ(e->isActive(), c.active) << "at " << c.time;
    EXPECT_FALSE(none->isActive()) << "at " << c.time;
  }
  EXPECT_EQ(e->getElapsed(), 2.0);
  EXPECT_TRUE(none->updates.empty());
}

// A cut: the effect that ends at 41 s and the one that starts there are
// never active together, and only the new one renders, even where the
// ending one would draw over it.
TEST_F(TimePass, atACutOnlyTheStartingEffectIsActiveAndRenders) {
  auto* next = makeChild(*root, "next", 41, 5);
  auto* ending = makeChild(*root, "ending", 40, 1);
  frame(*root, 40.5);
  EXPECT_TRUE(ending->isActive());
  frame(*root, 41.0);
  EXPECT_FALSE(ending->isActive());
  EXPECT_TRUE(next->isActive());
  root->render();
  EXPECT_EQ(ending->renders, 0);
  EXPECT_EQ(next->renders, 1);
}

// The pass that reaches or passes the end delivers the stretch up to it,
// to the effect and to the children that end with it, so that their last
// update sees elapsed = duration (a fade keyed over the whole effect
// finishes), and no further.
TEST_F(TimePass, theLastUpdateReachesTheEndThenTheEffectLeaves) {
  auto* e = makeChild(*root, "e", 1, 2);
  auto* child = makeChild(*e, "child", 0.5, 1.5);
  auto* longer = makeChild(*e, "longer", 1, 10);
  frame(*root, 2.9);
  ASSERT_TRUE(child->isActive());
  ASSERT_TRUE(longer->isActive());
  e->updates.clear();
  e->elapsedSeen.clear();
  child->elapsedSeen.clear();
  frame(*root, 3.5);
  ASSERT_EQ(e->updates.size(), 1u);
  EXPECT_NEAR(e->updates[0], 0.1, 1e-12);
  EXPECT_EQ(e->elapsedSeen, (std::vector<double>{2.0}));
  EXPECT_EQ(child->elapsedSeen, (std::vector<double>{1.5}));
  EXPECT_EQ(longer->getElapsed(), 1.0);
  EXPECT_FALSE(e->isActive());
  EXPECT_FALSE(child->isActive());
  EXPECT_FALSE(longer->isActive());
  // Later passes bring nothing more.
  frame(*root, 4);
  EXPECT_EQ(e->updates.size(), 1u);
}

TEST_F(TimePass, deliversTimeInStepsOfAtMostOneSecond) {
  auto* e = makeChild(*root, "e", 0, 10);
  frame(*root, 0);
  // Becoming active at time 0 already delivers one update, with a step of 0.
  ASSERT_EQ(e->updates, (std::vector<double>{0.0}));
  e->updates.clear();
  frame(*root, 5.5);
  // The jump of 5.5 seconds arrives as five whole steps and the remaining half.
  EXPECT_EQ(e->updates, (std::vector<double>{1, 1, 1, 1, 1, 0.5}));
  EXPECT_DOUBLE_EQ(e->getElapsed(), 5.5);
}

TEST_F(TimePass, pausedClockUpdatesOnlyTheRoot) {
  auto* e = makeChild(*root, "e", 0, 10);
  frame(*root, 2);
  root->updates.clear();
  e->updates.clear();
  frame(*root, 2);
  frame(*root, 2);
  // With the clock standing still, the root gets a zero step per frame while its active child gets
  // none.
  EXPECT_EQ(root->updates, (std::vector<double>{0.0, 0.0}));
  EXPECT_TRUE(e->updates.empty());
}

TEST_F(TimePass, seekingBackRestartsAndFastForwards) {
  auto* early = makeChild(*root, "early", 0, 10);
  auto* late = makeChild(*root, "late", 6, 10);
  auto* nested = makeChild(*early, "nested", 1, 20);
  frame(*root, 8);
  early->updates.clear();
  // Clears the counts from the way to 8 seconds, so what follows is due to the seek alone.
  early->restarts = late->restarts = nested->restarts = 0;
  frame(*root, 4);
  EXPECT_EQ(early->restarts, 1);
  EXPECT_EQ(nested->restarts, 1);
  // Going back from 8 to 4 does not deliver a negative step. The effect restarts and is brought
  // forward again from 0 in four steps of one second.
  EXPECT_EQ(early->updates, (std::vector<double>{1, 1, 1, 1}));
  // The nested effect starts 1 second into its parent, so at 4 seconds it has run for 3.
  EXPECT_DOUBLE_EQ(nested->getElapsed(), 3.0);
  // Before its start "late" is restarted on every visit.
  EXPECT_EQ(late->restarts, 1);
  EXPECT_FALSE(late->isActive());
}

TEST_F(TimePass, childBeforeItsStartRestartsEveryFrameThenStarts) {
  auto* e = makeChild(*root, "e", 5, 10);
  frame(*root, 1);
  frame(*root, 2);
  EXPECT_EQ(e->restarts, 2);
  EXPECT_TRUE(e->updates.empty());
  frame(*root, 5.25);
  // The clock moved by 3.25 seconds, but the effect receives just the part after its start, 5.25 -
  // 5 = 0.25.
  EXPECT_EQ(e->updates, (std::vector<double>{0.25}));
}

TEST_F(TimePass, childTimesAreRelativeAndEndingDeactivatesDescendants) {
  auto* parent = makeChild(*root, "parent", 10, 5);
  auto* child = makeChild(*parent, "child", 2, 10);
  frame(*root, 11.5);
  EXPECT_FALSE(child->isActive());
  frame(*root, 12);
  // The child starts 2 seconds into a parent that starts at 10, so it begins at 12.
  EXPECT_TRUE(child->isActive());
  frame(*root, 15.5);
  EXPECT_FALSE(parent->isActive());
  // By its own duration the child would run until 22. It ends with its parent at 15.
  EXPECT_FALSE(child->isActive());
  EXPECT_EQ(parent->getElapsed(), 5.0);
}

TEST(Effect, setStartRestartsOnlyWhenMovedEarlier) {
  kesh::Ptr<RecordingEffect> e(static_cast<RecordingEffect*>(recordingType().createEffect("").release()));
  EXPECT_TRUE(std::regex_match(e->getName(), std::regex("auto:[a-z]{8}")));
  e->setStart(5);
  e->setStart(7);
  EXPECT_EQ(e->restarts, 0);
  // The first two moves went later and caused no restart. Going from 7 to 2 does, as the effect
  // may already have run past its new start.
  e->setStart(2);
  EXPECT_EQ(e->restarts, 1);
}

// Names are unique within one tree: a rename to a name used anywhere in
// the tree is refused, while another tree may use the same names.
TEST(Effect, namesAreUniqueWithinATreeOnly) {
  kesh::Ptr<Effect> root(recordingType().createEffect("root"));
  Effect* a = recordingType().createEffect("a").release();
  Effect* b = recordingType().createEffect("b").release();
  root->addChild(a);
  a->addChild(b);
  EXPECT_FALSE(b->setName("root"));
  // The check covers the whole tree, so even the root cannot take the name of its grandchild.
  EXPECT_FALSE(root->setName("b"));
  EXPECT_EQ(b->getName(), "b");
  EXPECT_TRUE(b->setName("c"));
  EXPECT_EQ(root->findInTree("c"), b);
  EXPECT_EQ(a->findInTree("root"), nullptr);  // only the subtree is searched
  // An empty name is accepted and replaced by a generated one, which begins with "auto:".
  EXPECT_TRUE(b->setName(""));
  EXPECT_EQ(b->getName().rfind("auto:", 0), 0u);

  kesh::Ptr<Effect> other(recordingType().createEffect("root"));
  Effect* twin = recordingType().createEffect("a").release();
  other->addChild(twin);
  EXPECT_EQ(other->findInTree("a"), twin);
  EXPECT_EQ(root->findInTree("a"), a);
}

TEST(Effect, refusedInitIsLogged) {
  EffectTypes types;
  EffectType& refusing = types.add<Refusing>("Refusing test effect");
  testing::internal::CaptureStderr();
  EXPECT_EQ(refusing.createEffect("r"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Demo effect r of type Refusing test effect failed to initialize\n");
}

TEST(Effect, moveAmongSiblingsChangesDrawingOrder) {
  kesh::Ptr<Effect> parent(recordingType().createEffect("p"));
  Effect* a = makeChild(*parent, "a", 0, 1);
  Effect* b = makeChild(*parent, "b", 0, 1);
  // The first child cannot move further forward in the order, so the call reports false.
  EXPECT_FALSE(a->moveAmongSiblings(-1));
  EXPECT_TRUE(a->moveAmongSiblings(+1));
  EXPECT_EQ(parent->getChildren(), (std::vector<Effect*>{b, a}));
  // An effect without a parent has no siblings to move among.
  EXPECT_FALSE(parent->moveAmongSiblings(1));
}

TEST_F(TimePass, longJumpsCostBoundedWorkAndStillArrive) {
  // An effect lasting 1e20 s (kept to MAX_TIME) and the clock moved to its
  // end, as the editor's End key does: the pass returns after a bounded
  // number of updates, each of at most one second, and the effect stands
  // where the clock is.
  auto* e = makeChild(*root, "e", 0, 1e20);
  ASSERT_EQ(e->getDuration(), Effect::MAX_TIME);
  // The show is made as long as the effect, or the root would end at the default 100 seconds and
  // take the child with it.
  frame(*root, 0, e->getDuration());
  e->updates.clear();
  root->updates.clear();
  const double end = e->getDuration() - 0.01;
  frame(*root, end, e->getDuration());
  // The jump is far longer than the step limit, so the updates add up to less than the time
  // passed. The elapsed time is still set to the clock's position.
  EXPECT_EQ(e->updates.size(), std::size_t(Effect::MAX_UPDATE_STEPS));
  EXPECT_EQ(e->updates.front(), 1.0);
  EXPECT_EQ(e->updates.back(), 1.0);
  EXPECT_DOUBLE_EQ(e->getElapsed(), end);
  EXPECT_TRUE(e->isActive());
  EXPECT_EQ(root->updates.size(), std::size_t(Effect::MAX_UPDATE_STEPS));

  // A jump of MAX_UPDATE_STEPS seconds or less is still delivered whole,
  // here after a seek back restarted the effect.
  e->updates.clear();
  frame(*root, Effect::MAX_UPDATE_STEPS - 0.5, e->getDuration());
  EXPECT_EQ(e->restarts, 1);
  // For a limit of N, a jump to N - 0.5 takes N - 1 whole steps and one of 0.5, which is exactly N
  // updates.
  ASSERT_EQ(e->updates.size(), std::size_t(Effect::MAX_UPDATE_STEPS));
  EXPECT_EQ(e->updates.back(), 0.5);
  EXPECT_DOUBLE_EQ(e->getElapsed(), Effect::MAX_UPDATE_STEPS - 0.5);
}

TEST(Effect, timesAreKeptWithinTheRange) {
  kesh::Ptr<RecordingEffect> e(static_cast<RecordingEffect*>(recordingType().createEffect("").release()));
  const double max = Effect::MAX_TIME;
  // Values beyond the range, infinities included, are moved to the nearest limit, and NaN becomes
  // 0. Negative values within the range are kept, for durations as well as for starts.
  struct Case {
    double given, kept;
  } cases[] = {{2.5, 2.5},   {-7, -7},   {1e20, max}, {-1e20, -max}, {HUGE_VAL, max}, {-HUGE_VAL, -max},
               {NAN, 0.0}, {max, max}};
  for (auto c : cases) {
    e->setStart(c.given);
    e->setDuration(c.given);
    EXPECT_EQ(e->getStart(), c.kept) << c.given;
    EXPECT_EQ(e->getDuration(), c.kept) << c.given;
  }
}

// What an active child that covers the canvas would hide is not drawn; an
// inactive one hides nothing, and a child's own children still draw.
TEST_F(TimePass, renderingStartsAtTheLastActiveChildThatCoversTheCanvas) {
  auto* a = makeChild(*root, "a", 0, 10);
  auto* b = makeChild(*root, "b", 0, 10);
  auto* c = makeChild(*root, "c", 0, 10);
  auto* d = makeChild(*root, "d", 0, 10);
  auto* inC = makeChild(*c, "inC", 0, 10);
  auto* late = makeChild(*root, "late", 5, 10);
  b->covers = c->covers = true;
  late->covers = true;
  // At 1 second b and c both cover the canvas, while "late" is not yet active. Drawing starts at
  // c, the last of the covering ones, so a and b are left out and d follows on top.
  frame(*root, 1);
  root->render();
  EXPECT_EQ((std::vector<int>{a->renders, b->renders, c->renders, inC->renders, d->renders, late->renders}),
            (std::vector<int>{0, 0, 1, 1, 1, 0}));
  // Once "late" is active only it draws; nothing covers: all draw.
  frame(*root, 6);
  root->render();
  EXPECT_EQ((std::vector<int>{a->renders, b->renders, c->renders, d->renders, late->renders}),
            (std::vector<int>{0, 0, 1, 1, 1}));
  // The counts are not cleared between renders. With nothing covering, each effect gains exactly
  // one over the line above, from 0, 0, 1, 1, 1 to 1, 1, 2, 2, 2.
  b->covers = c->covers = late->covers = false;
  root->render();
  EXPECT_EQ((std::vector<int>{a->renders, b->renders, c->renders, d->renders, late->renders}),
            (std::vector<int>{1, 1, 2, 2, 2}));
}
