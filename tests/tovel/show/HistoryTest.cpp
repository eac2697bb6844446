// Edits as commands on a small show: each undoes to the exact show it
// started from (names, sibling places, keys in their order), the history
// keeps its limit, groups and the saved mark. The production's show under
// 300 random edits is HistoryGLTest.
#include <tovel/show/EffectTypes.h>
#include <tovel/show/EditCommands.h>
#include <tovel/show/Effect.h>
#include <tovel/show/EffectCopy.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/History.h>
#include <tovel/show/Show.h>
#include <tovel/show/ShowCodec.h>

#include <kesh/Exception.h>
#include <kesh/MemoryStream.h>
#include <kesh/Ptr.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestEffectTypes.h"

namespace {
const bool builtInTypes = test::useBuiltInEffectTypes();
}

using namespace tovel::show;

namespace {

class Faded : public Effect {
public:
  Faded(EffectType& type, const std::string& name) : Effect(type, name) {}
  FloatProperty alpha{"Alpha", *this, 0.f, 1.f};
};

// "a" holds "a1" (three keys at 1 s, in the order x y z, and one at 2 s)
// and "a2"; "b" follows "a".
const char* kShow = R"(<show title="History">
  <effect name="a" type="Faded" start="0" duration="10">
    <property name="Alpha">
      <key moment="1" value="0.1"/><key moment="1" value="0.2"/><key moment="1" value="0.3"/><key moment="2" value="0.4"/>
    </property>
    <effect name="a1" type="Faded" start="1" duration="4">
      <property name="Alpha"><key moment="0" value="0.5"/></property>
    </effect>
    <effect name="a2" type="Null effect" start="2" duration="4"/>
  </effect>
  <effect name="b" type="Null effect" start="3" duration="5"/>
</show>)";

class HistoryTest : public ::testing::Test {
protected:
  // The suite's own type, beside the built-in ones.
  static void SetUpTestSuite() {
    fadedTypes = new EffectTypes();
    fadedTypes->add<Faded>("Faded");
  }
  static void TearDownTestSuite() {
    delete fadedTypes;
    fadedTypes = nullptr;
  }
  static inline EffectTypes* fadedTypes = nullptr;
  void SetUp() override {
    kesh::MemoryStream in{std::string(kShow)};
    show = codec.read(in, std::string());
    ASSERT_TRUE(show);
    original = text();
  }
  void TearDown() override { history.clear(); }

  std::string text() {
    kesh::MemoryStream out;
    EXPECT_TRUE(codec.write(out, *show));
    return std::string(out.getBytes());
  }
  Effect& effect(const std::string& name) {
    Effect* e = show->findEffect(name);
    EXPECT_TRUE(e) << name;
    return *e;
  }
  Property& alpha(const std::string& name) { return *effect(name).findProperty("Alpha"); }
  std::vector<std::string> keyValues(const std::string& name) {
    std::vector<std::string> values;
    for (PropertyKey* key : alpha(name).getKeys())
      values.push_back(key->getValueText());
    return values;
  }
  // Undoes everything, checks the original text, redoes everything and
  // checks the text after the edits.
  void expectUndoAndRedoAll() {
    const std::string edited = text();
    while (history.undo()) {
    }
    EXPECT_EQ(text(), original);
    while (history.redo()) {
    }
    EXPECT_EQ(text(), edited);
  }

  ShowCodec codec;
  kesh::Ptr<Show> show;
  std::string original;
  History history;
};

TEST_F(HistoryTest, deletedEffectComesBackWithItsSubtreeNameAndPlace) {
  Effect& a = effect("a");
  history.perform(std::make_unique<edit::DeleteEffect>(a), &a, nullptr);
  EXPECT_EQ(show->findEffect("a1"), nullptr);
  EXPECT_EQ(show->getRoot().getChildren().size(), 1u);
  ASSERT_TRUE(history.undo());
  EXPECT_EQ(history.getRestoredSelection(), &a);
  EXPECT_EQ(show->getRoot().getChildren().front(), &a);
  EXPECT_EQ(&effect("a1"), a.getChildren().front());
  EXPECT_EQ(text(), original);
  ASSERT_TRUE(history.redo());
  EXPECT_EQ(history.getRestoredSelection(), nullptr);
  EXPECT_EQ(show->findEffect("a"), nullptr);
  ASSERT_TRUE(history.undo());
  EXPECT_EQ(text(), original);
}

// Keys of equal time keep their order through a delete, a move away and
// back, and a new key among them.
TEST_F(HistoryTest, keysAtEqualTimesKeepTheirOrder) {
  Property& p = alpha("a");
  PropertyKey* y = p.getKeys()[1];
  PropertyKey* z = p.getKeys()[2];
  history.perform(std::make_unique<edit::DeleteKey>(*y));
  EXPECT_EQ(keyValues("a"), (std::vector<std::string>{"0.100000", "0.300000", "0.400000"}));
  history.perform(std::make_unique<edit::MoveKey>(*z, 3.0));
  history.perform(std::make_unique<edit::MoveKey>(*z, 1.0));
  // A move lands first among its equals: z now leads.
  EXPECT_EQ(keyValues("a"), (std::vector<std::string>{"0.300000", "0.100000", "0.400000"}));
  history.perform(std::make_unique<edit::CreateKey>(p, 1.0, "0.9"));
  expectUndoAndRedoAll();
  while (history.undo()) {
  }
  EXPECT_EQ(p.getKeys()[1], y);
  EXPECT_EQ(p.getKeys()[2], z);
}

// One of each kind of edit, undone and redone as a whole.
TEST_F(HistoryTest, everyKindOfEditUndoesAndRedoes) {
  kesh::Ptr<Effect> made = EffectType::find("Faded")->createEffect("made");
  ASSERT_TRUE(made);
  auto create = std::make_unique<edit::CreateEffect>(effect("a"), std::move(made));
  Effect& fresh = create->getEffect();
  history.perform(std::move(create), nullptr, &fresh);
  auto key = std::make_unique<edit::CreateKey>(alpha("made"), 0.5, "0.25");
  edit::CreateKey& keyCommand = *key;
  history.perform(std::move(key));
  history.perform(std::make_unique<edit::SetFloatKeyValue>(static_cast<FloatKey&>(*keyCommand.getKey()), 0.75f));
  history.perform(std::make_unique<edit::RenameEffect>(effect("a1"), "renamed"));
  history.perform(std::make_unique<edit::SetEffectTimes>(effect("b"), 4.0, 2.5));
  history.perform(std::make_unique<edit::MoveEffectAmongSiblings>(effect("a2"), -1));
  history.perform(std::make_unique<edit::SetShowTitle>(*show, "Edited"));
  history.perform(std::make_unique<edit::SetShowMusic>(*show, kesh::Path("music.ogg")));
  history.perform(std::make_unique<edit::SetShowTempo>(*show, Tempo{120, 4, 0.5}));
  history.perform(std::make_unique<edit::SetKeyInterpolation>(*keyCommand.getKey(), Interpolation::EASE_OUT));
  history.perform(std::make_unique<edit::DeleteEffect>(effect("renamed")));
  EXPECT_EQ(history.getUndoCount(), 11u);
  expectUndoAndRedoAll();
}

// A drag is one step: its commands merge, so it holds one per thing it
// changed however long it lasts; an empty group leaves no step.
TEST_F(HistoryTest, groupIsOneStepAndMerges) {
  Effect& b = effect("b");
  history.beginGroup(&b);
  for (int i = 0; i < 500; i++)
    history.perform(std::make_unique<edit::SetEffectTimes>(b, 3.0 + i * 0.01, 5.0));
  auto key = std::make_unique<edit::CreateKey>(alpha("a"), 5.0, "0.5");
  edit::CreateKey& made = *key;
  history.perform(std::move(key));
  for (int i = 0; i < 100; i++)
    history.perform(std::make_unique<edit::MoveKey>(*made.getKey(), 5.0 - i * 0.04));
  EXPECT_TRUE(history.isModified());
  history.endGroup(&b);
  EXPECT_EQ(history.getUndoCount(), 1u);
  history.beginGroup();
  history.endGroup();
  EXPECT_EQ(history.getUndoCount(), 1u);
  expectUndoAndRedoAll();
}

// Several keys moved as one, across the keys at equal times and another
// property: each drag step merges, undo puts every key back at its exact
// place among equals, redo at the arrangement of the last step.
TEST_F(HistoryTest, movedKeysKeepTheirPlacesThroughUndoAndRedo) {
  Property& p = alpha("a");
  PropertyKey* x = p.getKeys()[0];
  PropertyKey* z = p.getKeys()[2];
  PropertyKey* last = p.getKeys()[3];
  PropertyKey* other = alpha("a1").getKeys().front();
  history.beginGroup(Selection(std::vector<PropertyKey*>{x, z}));
  for (int i = 1; i <= 20; i++)
    history.perform(std::make_unique<edit::MoveKeys>(std::vector<PropertyKey*>{x, z, other},
                                                     std::vector<double>{1.0 + i * 0.05, 1.0 + i * 0.05, i * 0.1}));
  // Onto the 2 s key's moment: both go before the key there, x before z
  // as given.
  history.perform(std::make_unique<edit::MoveKeys>(std::vector<PropertyKey*>{x, z, other},
                                                   std::vector<double>{2.0, 2.0, 0.5}));
  history.endGroup(Selection(std::vector<PropertyKey*>{x, z}));
  EXPECT_EQ(history.getUndoCount(), 1u);
  EXPECT_EQ(keyValues("a"), (std::vector<std::string>{"0.200000", "0.100000", "0.300000", "0.400000"}));
  EXPECT_EQ(p.getKeys()[3], last);
  EXPECT_EQ(other->getTime(), 0.5);
  expectUndoAndRedoAll();
  ASSERT_TRUE(history.undo());
  EXPECT_EQ(history.getRestored().keys, (std::vector<PropertyKey*>{x, z}));
  EXPECT_EQ(p.getKeys()[0], x);
  EXPECT_EQ(p.getKeys()[2], z);
  EXPECT_EQ(other->getTime(), 0.0);
}

// Keys pasted or duplicated as one step: a group built whole, each key
// with the mode it was copied with; the selection of both ends comes back.
TEST_F(HistoryTest, keysMadeAsOneStepKeepTheirModes) {
  Property& p = alpha("a1");
  PropertyKey* before = p.getKeys().front();
  auto group = std::make_unique<CommandGroup>();
  auto first = std::make_unique<edit::CreateKey>(p, 2.0, "0.25", Interpolation::EASE_IN);
  auto second = std::make_unique<edit::CreateKey>(p, 3.0, "0.75", Interpolation::STEP);
  edit::CreateKey& made = *first;
  group->add(std::move(first));
  group->add(std::move(second));
  EXPECT_EQ(p.getKeys().size(), 1u);  // added, not applied
  history.perform(std::move(group), Selection(std::vector<PropertyKey*>{before}), Selection());
  ASSERT_EQ(p.getKeys().size(), 3u);
  EXPECT_EQ(p.getKeys()[1], made.getKey());
  EXPECT_EQ(p.getKeys()[1]->getInterpolation(), Interpolation::EASE_IN);
  EXPECT_EQ(p.getKeys()[2]->getInterpolation(), Interpolation::STEP);
  EXPECT_EQ(p.getKeys()[2]->getValueText(), "0.750000");
  ASSERT_TRUE(history.undo());
  EXPECT_EQ(history.getRestored().keys, std::vector<PropertyKey*>{before});
  EXPECT_EQ(history.getRestoredSelection(), nullptr);
  EXPECT_EQ(text(), original);
  ASSERT_TRUE(history.redo());
  EXPECT_TRUE(history.getRestored().keys.empty());
  EXPECT_EQ(p.getKeys()[1], made.getKey());
  expectUndoAndRedoAll();
}

// A copy of "a" holds its subtree, times and keys with their modes; its
// names are made free in the show, counting on from a trailing number,
// and it pastes and duplicates as one step each.
TEST_F(HistoryTest, copiedEffectHasItsSubtreeAndFreeNames) {
  Effect& a = effect("a");
  (void)alpha("a").getKeys()[3]->setInterpolation(Interpolation::SMOOTH);
  ASSERT_TRUE(effect("a2").setName("a 2"));
  kesh::Ptr<Effect> copy = copyEffect(a);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getName(), "a");
  makeNamesUnique(*copy, show->getRoot());
  // "a 2" is taken by the renamed a2; a1 has no number; "a 2" counts on.
  EXPECT_EQ(copy->getName(), "a 3");
  ASSERT_EQ(copy->getChildren().size(), 2u);
  EXPECT_EQ(copy->getChildren()[0]->getName(), "a1 2");
  EXPECT_EQ(copy->getChildren()[1]->getName(), "a 4");
  EXPECT_EQ(copy->getChildren()[0]->getStart(), 1.0);
  EXPECT_EQ(copy->getChildren()[1]->getDuration(), 4.0);
  Property& copied = *copy->findProperty("Alpha");
  ASSERT_EQ(copied.getKeys().size(), 4u);
  EXPECT_EQ(copied.getKeys()[1]->getValueText(), "0.200000");
  EXPECT_EQ(copied.getKeys()[3]->getInterpolation(), Interpolation::SMOOTH);

  const std::string renamed = text();
  auto create = std::make_unique<edit::CreateEffect>(show->getRoot(), std::move(copy), 1);
  Effect& pasted = create->getEffect();
  history.perform(std::move(create), &a, &pasted);
  EXPECT_EQ(show->getRoot().getChildren()[1], &pasted);
  EXPECT_EQ(show->findEffect("a1 2"), pasted.getChildren()[0]);
  // The pasted tree is written as the original, names aside.
  const std::string withCopy = text();
  const std::string smooth = R"(interpolation="smooth")";
  EXPECT_NE(withCopy.find(smooth), std::string::npos);
  EXPECT_NE(withCopy.find(smooth), withCopy.rfind(smooth));
  ASSERT_TRUE(history.undo());
  EXPECT_EQ(history.getRestoredSelection(), &a);
  EXPECT_EQ(text(), renamed);
  EXPECT_EQ(show->findEffect("a1 2"), nullptr);
  ASSERT_TRUE(history.redo());
  EXPECT_EQ(text(), withCopy);
  // A second copy counts on again.
  kesh::Ptr<Effect> again = copyEffect(a);
  makeNamesUnique(*again, show->getRoot());
  EXPECT_EQ(again->getName(), "a 5");
  EXPECT_EQ(again->getChildren()[0]->getName(), "a1 3");
}

TEST_F(HistoryTest, keepsItsLimitDroppingTheOldest) {
  History small(1000);
  Effect& b = effect("b");
  for (int i = 1; i <= 1005; i++)
    small.perform(std::make_unique<edit::SetEffectTimes>(b, double(i), 5.0));
  EXPECT_EQ(small.getUndoCount(), 1000u);
  while (small.undo()) {
  }
  // The five oldest steps are gone: the start they set stays.
  EXPECT_EQ(b.getStart(), 5.0);
  EXPECT_EQ(small.getRedoCount(), 1000u);
}

TEST_F(HistoryTest, savedMarkFollowsUndoRedoAndNewEdits) {
  Effect& b = effect("b");
  EXPECT_FALSE(history.isModified());
  history.perform(std::make_unique<edit::SetEffectTimes>(b, 1.0, 5.0));
  EXPECT_TRUE(history.isModified());
  history.undo();
  EXPECT_FALSE(history.isModified());
  history.redo();
  history.markSaved();
  EXPECT_FALSE(history.isModified());
  history.undo();
  EXPECT_TRUE(history.isModified());
  // A new edit after the undo: the saved state can never come back.
  history.perform(std::make_unique<edit::SetEffectTimes>(b, 2.0, 5.0));
  history.undo();
  EXPECT_TRUE(history.isModified());
  history.clear();
  EXPECT_FALSE(history.isModified());
  EXPECT_FALSE(history.canUndo());
}

// Steps that hold detached effects and keys free them in any order, also
// a key whose effect another step holds.
TEST_F(HistoryTest, heldEffectsAndKeysAreFreed) {
  history.perform(std::make_unique<edit::DeleteKey>(*alpha("a1").getKeys().front()));
  history.perform(std::make_unique<edit::DeleteEffect>(effect("a")));
  kesh::Ptr<Effect> made = EffectType::find("Faded")->createEffect("made");
  auto create = std::make_unique<edit::CreateEffect>(show->getRoot(), std::move(made));
  Effect& fresh = create->getEffect();
  history.perform(std::move(create));
  history.perform(std::make_unique<edit::CreateKey>(*fresh.findProperty("Alpha"), 1.0, "0.5"));
  history.undo();
  history.undo();
  history.clear();
  show.reset();
}

}  // namespace

// Loop and marker edits undo and redo through the file text; a drag of the
// loop or of a marker merges into one command, and a marker moved among
// others of its time comes back to its old place.
TEST_F(HistoryTest, loopAndMarkerEditsUndoRedoAndMerge) {
  history.perform(std::make_unique<edit::AddMarker>(*show, Marker{"m1", 1.0}));
  history.perform(std::make_unique<edit::AddMarker>(*show, Marker{"m2", 1.0}));
  history.perform(std::make_unique<edit::AddMarker>(*show, Marker{"m3", 3.0}));
  history.beginGroup();
  for (int i = 1; i <= 50; i++)
    history.perform(std::make_unique<edit::SetLoopRegion>(*show, LoopRegion{1.0, 1.0 + i * 0.1}));
  for (int i = 0; i <= 50; i++)
    history.perform(std::make_unique<edit::MoveMarker>(*show, "m1", 4.0 - i * 0.06));
  history.endGroup();
  EXPECT_EQ(show->getLoop(), (LoopRegion{1.0, 6.0}));
  ASSERT_EQ(show->getMarkers().size(), 3u);
  EXPECT_EQ(show->getMarkers()[0].name, "m2");
  EXPECT_EQ(show->getMarkers()[1], (Marker{"m1", 4.0 - 50 * 0.06}));
  history.perform(std::make_unique<edit::RenameMarker>(*show, "m3", "Drop"));
  history.perform(std::make_unique<edit::DeleteMarker>(*show, "m2"));
  EXPECT_EQ(history.getUndoCount(), 6u);
  // A name taken refuses the rename and leaves the marker as it was.
  edit::RenameMarker taken(*show, "Drop", "m1");
  EXPECT_THROW(taken.apply(), kesh::Exception);
  EXPECT_EQ(show->findMarker("Drop"), 1);

  history.undo();
  history.undo();
  history.undo();
  ASSERT_EQ(show->getMarkers().size(), 3u);
  EXPECT_EQ(show->getMarkers()[0].name, "m1");
  EXPECT_EQ(show->getMarkers()[1].name, "m2");
  EXPECT_FALSE(show->getLoop().isSet());
  while (history.redo()) {
  }
  expectUndoAndRedoAll();
}
