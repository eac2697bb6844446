/*
 * Checks how long objects live and who frees them: by a name that one object of a type can hold,
 * by counted references, by a single owner, and by a parent that deletes its children. Small types
 * stand on each base class and report their own destruction to a counter or list outside
 * themselves, which must outlive them. The tests that use names create a CurrentNames before their
 * first object, so that it is destroyed after the last one. Objects on the stack and on the heap
 * are mixed on purpose, and a stack object must never be left to an owner that deletes.
 */
#include "CurrentNames.h"
#include <kesh/Managed.h>
#include <kesh/Node.h>
#include <kesh/Ptr.h>
#include <kesh/Ref.h>

#include <gtest/gtest.h>

#include <regex>

using namespace kesh;

namespace {

struct Thing : Managed<Thing> {
  using Managed::Managed;
};
// A second type with the same base, there to show that each type has its own set of names.
struct Other : Managed<Other> {
  using Managed::Managed;
};

// Adds one to a counter owned by the test, so a deletion can still be seen when the object is
// gone. A copy shares the counter.
struct Counted : RefObject<Counted> {
  explicit Counted(int* deletions) : deletions(deletions) {}
  ~Counted() override { ++*deletions; }
  int* deletions;
};

struct Tree : Node<Tree> {
  explicit Tree(std::vector<int>* log = nullptr, int id = 0) : log(log), id(id) {}
  // Runs before the destructor of the Node base, where the children are deleted, so a parent's id
  // is logged ahead of its children's.
  ~Tree() override {
    if (log)
      log->push_back(id);
  }
  std::vector<int>* log;
  int id;
};

}  // namespace

TEST(Managed, namesAreUniquePerTypeAndFreedOnDeletion) {
  const test::CurrentNames names;
  Ptr<Thing> a(new Thing("a"));
  Ptr<Other> sameNameOtherType(new Other("a"));
  EXPECT_EQ(Thing::find("a"), a.get());
  // The constructor throws, so no destructor runs for the duplicate. The lookup after the catch
  // shows that the failed attempt did not take the name away from its holder.
  try {
    Thing duplicate("a");
    FAIL() << "duplicate accepted";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Duplicate name for managed object");
  }
  EXPECT_EQ(Thing::find("a"), a.get());
  a.reset();
  EXPECT_EQ(Thing::find("a"), nullptr);
  Thing reused("a");
  EXPECT_EQ(Thing::find("a"), &reused);
  EXPECT_EQ(Thing::find(""), nullptr);
}

TEST(Managed, automaticNamesAndRenames) {
  const test::CurrentNames names;
  Thing t1(""), t2("");
  std::regex pattern("auto:[a-z]{8}");
  EXPECT_TRUE(std::regex_match(t1.getName(), pattern)) << t1.getName();
  EXPECT_NE(t1.getName(), t2.getName());

  Thing named("old");
  EXPECT_TRUE(named.setName("new"));
  EXPECT_EQ(Thing::find("old"), nullptr);
  EXPECT_EQ(Thing::find("new"), &named);
  Thing reuse("old");
  // A refused rename leaves the object under its present name; an empty name, by contrast, is
  // accepted and asks for a new automatic one.
  EXPECT_FALSE(named.setName("old"));
  EXPECT_EQ(named.getName(), "new");
  EXPECT_TRUE(named.setName(""));
  EXPECT_TRUE(std::regex_match(named.getName(), pattern));
  EXPECT_EQ(Thing::find("new"), nullptr);
}

TEST(Managed, collectOrdersByBytes) {
  const test::CurrentNames names;
  Thing c("abc"), b("ab"), small("a"), capital("A");
  // Starts with one null in the list: a size of 4 afterwards proves that collect replaces the
  // contents instead of adding to them. Capital A (65) sorts before small a (97), and a shorter
  // name before the longer one it begins.
  std::vector<Thing*> all{nullptr};
  Thing::collect(all);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0], &capital);
  EXPECT_EQ(all[1], &small);
  EXPECT_EQ(all[2], &b);
  EXPECT_EQ(all[3], &c);
}

TEST(Ref, countsHoldersAndDeletesOnce) {
  int deletions = 0;
  Counted* object = new Counted(&deletions);
  {
    Ref<Counted> a(object);
    // Dropping the old reference before taking the new one would bring the count from 1 to 0 and
    // delete the object here.
    a = a;  // self-assignment keeps it alive
    EXPECT_EQ(deletions, 0);
    Ref<Counted> b(a);
    EXPECT_EQ(object->getReferenceCount(), 2);
    a = nullptr;
    EXPECT_EQ(deletions, 0);
  }
  EXPECT_EQ(deletions, 1);

  Counted unheld(&deletions);
  // The copy starts with a count of its own at 0, whatever the source has.
  Counted copy(unheld);
  EXPECT_EQ(copy.getReferenceCount(), 0);
}

TEST(Ptr, resetToSameObjectKeepsIt) {
  int deletions = 0;
  Counted* object = new Counted(&deletions);
  Ptr<Counted> p(object);
  p = object;
  EXPECT_EQ(deletions, 0);
  // After release() the Ptr no longer deletes the object, so the test has to.
  Counted* released = p.release();
  EXPECT_EQ(p.get(), nullptr);
  delete released;
  EXPECT_EQ(deletions, 1);
}

TEST(Node, refusesCyclesAndMovesChildren) {
  Tree root, child, grandchild, other;
  ASSERT_TRUE(root.addChild(&child));
  ASSERT_TRUE(child.addChild(&grandchild));
  EXPECT_FALSE(grandchild.addChild(&root));
  EXPECT_FALSE(child.addChild(&child));
  EXPECT_TRUE(other.addChild(&grandchild));
  EXPECT_TRUE(child.getChildren().empty());
  EXPECT_EQ(other.getChildren().size(), 1u);
  EXPECT_EQ(grandchild.getParent(), &other);
  // These nodes live on the stack, and a parent deletes the children it still has. Both are
  // detached before the end of the scope, or they would be deleted and then destroyed again.
  grandchild.removeFromParent();
  child.removeFromParent();
}

TEST(Node, deletesSubtreeLastChildFirst) {
  std::vector<int> log;
  Tree* root = new Tree(&log, 0);
  Tree* a = new Tree(&log, 1);
  root->addChild(a);
  a->addChild(new Tree(&log, 11));
  a->addChild(new Tree(&log, 12));
  root->addChild(new Tree(&log, 2));
  delete root;
  // The root logs 0, then its last child 2 goes, then 1, which logs itself before its own children
  // 12 and 11.
  EXPECT_EQ(log, (std::vector<int>{0, 2, 1, 12, 11}));
}
