#include "UIFixture.h"

#include <tovel/UI/Layout.h>

#include <memory>

using namespace tovel::UI;
using test::ui::UIFixture;

namespace {

class LayoutTest : public UIFixture {
protected:
  // A child with a given extent along the layout (both sides, for either
  // orientation).
  Widget* child(float size) {
    Widget* w = new Widget();
    w->setSize(kesh::Vector2(size, size));
    return w;
  }
};

struct Arrangement {
  const char* name;
  Orientation orientation;
  kesh::Vector2 size;
  float border;
  std::vector<float> childSizes;  // 0: sharing
  std::vector<kesh::Rectangle> areas;
};

const Arrangement kArrangements[] = {
    // F = 3 + 23 + 3 + 3 = 32, share 34, from the top down.
    {"columnShares", VERTICAL, {50, 100}, 3, {20, 0, 0}, {{3, 77, 44, 20}, {3, 40, 44, 34}, {3, 3, 44, 34}}},
    // Share 48.5; the first child at the right end.
    {"rowStartsAtTheRight", HORIZONTAL, {100, 30}, 1, {0, 0}, {{50.5f, 1, 48.5f, 28}, {1, 1, 48.5f, 28}}},
    {"rowOfFixed", HORIZONTAL, {200, 20}, 2, {30, 40, 0}, {{168, 2, 30, 16}, {126, 2, 40, 16}, {2, 2, 122, 16}}},
    {"noBorder", VERTICAL, {10, 60}, 0, {0, 0, 0}, {{0, 40, 10, 20}, {0, 20, 10, 20}, {0, 0, 10, 20}}},
    // Fixed sizes that overflow run below the layout; nothing is squeezed.
    {"overflowingColumn", VERTICAL, {10, 50}, 1, {30, 30}, {{1, 19, 8, 30}, {1, -12, 8, 30}}},
};

class LayoutArrangement : public LayoutTest, public ::testing::WithParamInterface<Arrangement> {};

TEST_P(LayoutArrangement, placesEveryChild) {
  const Arrangement& a = GetParam();
  Layout layout(a.orientation, false);
  layout.setBorderSize(a.border);
  std::vector<Widget*> children;
  for (float size : a.childSizes) {
    children.push_back(child(size == 0 ? 7 : size));
    layout.addChild(*children.back());
    if (size == 0)
      layout.setChildSize(*children.back(), 0);
  }
  layout.setSize(a.size);  // not expanding: setting the area re-arranges
  for (std::size_t i = 0; i < children.size(); ++i)
    EXPECT_EQ(children[i]->getArea(), a.areas[i]) << "child " << i;
}

INSTANTIATE_TEST_SUITE_P(, LayoutArrangement, ::testing::ValuesIn(kArrangements),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LayoutTest, childSizesFollowAddAndRemove) {
  Layout column(VERTICAL, false);
  column.setSize(kesh::Vector2(40, 100));
  Widget* a = child(20);
  a->setSize(kesh::Vector2(5, 20));
  column.addChild(*a);  // keeps its height, placed at once
  EXPECT_EQ(column.getChildSize(*a), 20.f);
  EXPECT_EQ(a->getArea(), kesh::Rectangle(1, 79, 38, 20));

  Layout row(HORIZONTAL, false);
  Widget* b = child(0);
  b->setSize(kesh::Vector2(30, 8));
  row.addChild(*b);
  EXPECT_EQ(row.getChildSize(*b), 30.f);  // a row keeps widths

  // A child 0 high shares from the start. Setters only store; update()
  // applies.
  Widget* c = child(0);
  column.addChild(*c);
  EXPECT_EQ(c->getArea(), kesh::Rectangle(1, 1, 38, 77));
  column.setChildSize(*c, 0);
  column.setBorderSize(0);
  EXPECT_EQ(c->getArea(), kesh::Rectangle(1, 1, 38, 77));
  column.update();
  EXPECT_EQ(a->getArea(), kesh::Rectangle(0, 80, 40, 20));
  EXPECT_EQ(c->getArea(), kesh::Rectangle(0, 0, 40, 80));

  // Removal drops the entry and closes the gap; a stranger has none.
  int moved = 0;
  c->getAreaChangedSignal().connectFunction([&](Widget&) { ++moved; });
  column.removeChild(*a);
  EXPECT_EQ(column.getChildSize(*a), 0.f);
  EXPECT_EQ(c->getArea(), kesh::Rectangle(0, 0, 40, 100));
  EXPECT_EQ(moved, 1);
  column.setChildSize(*a, 50);
  EXPECT_EQ(column.getChildSize(*a), 0.f);
  delete a;

  // A child destroyed in place leaves the layout too.
  delete c;
  column.update();
  EXPECT_TRUE(column.getChildren().empty());
}

TEST_F(LayoutTest, expandingTakesItsParentsAreaAndFollowsIt) {
  Widget parent;
  parent.setArea(kesh::Rectangle(30, 40, 200, 100));
  auto* layout = new Layout(HORIZONTAL, true);
  Widget* sharing = child(0);
  layout->addChild(*sharing);
  layout->setChildSize(*sharing, 0);
  parent.addChild(*layout);
  EXPECT_EQ(layout->getArea(), kesh::Rectangle(0, 0, 200, 100));
  EXPECT_EQ(sharing->getArea(), kesh::Rectangle(1, 1, 198, 98));
  parent.setSize(kesh::Vector2(120, 60));
  EXPECT_EQ(layout->getArea(), kesh::Rectangle(0, 0, 120, 60));
  EXPECT_EQ(sharing->getArea(), kesh::Rectangle(1, 1, 118, 58));

  // Moved to another parent, it follows only that one.
  Widget other;
  other.setSize(kesh::Vector2(80, 80));
  other.addChild(*layout);
  EXPECT_EQ(layout->getArea().size, kesh::Vector2(80, 80));
  parent.setSize(kesh::Vector2(300, 300));
  EXPECT_EQ(layout->getArea().size, kesh::Vector2(80, 80));

  // Destroyed before its parent: the parent's resizes reach nothing dead.
  delete layout;
  other.setSize(kesh::Vector2(90, 90));
  EXPECT_TRUE(other.getChildren().empty());
}

TEST_F(LayoutTest, expandingIgnoresItsOwnAreaUntilTheParentMoves) {
  Widget parent;
  parent.setSize(kesh::Vector2(100, 100));
  auto* layout = new Layout(VERTICAL, true);
  parent.addChild(*layout);
  Widget* c = child(0);
  layout->addChild(*c);
  layout->setChildSize(*c, 0);
  layout->update();
  EXPECT_EQ(c->getArea(), kesh::Rectangle(1, 1, 98, 98));
  layout->setSize(kesh::Vector2(50, 50));  // no re-arranging of its own
  EXPECT_EQ(c->getArea(), kesh::Rectangle(1, 1, 98, 98));
  parent.setSize(kesh::Vector2(60, 60));
  EXPECT_EQ(c->getArea(), kesh::Rectangle(1, 1, 58, 58));
}

TEST_F(LayoutTest, nestedLayoutsCascade) {
  Widget root;
  auto* column = new Layout(VERTICAL, true);
  root.addChild(*column);
  auto* row = new Layout(HORIZONTAL, false);
  row->setBorderSize(0);
  Widget* bar = child(2 * em);
  column->addChild(*bar);
  column->addChild(*row);
  column->setChildSize(*row, 0);
  Widget* left = child(0);
  Widget* right = child(40);
  row->addChild(*right);
  row->addChild(*left);
  row->setChildSize(*left, 0);
  root.setSize(kesh::Vector2(200, 100));
  EXPECT_EQ(bar->getArea(), kesh::Rectangle(1, 99 - 2 * em, 198, 2 * em));
  const float rowHeight = 100 - 3 - 2 * em;
  EXPECT_EQ(row->getArea(), kesh::Rectangle(1, 1, 198, rowHeight));
  EXPECT_EQ(right->getArea(), kesh::Rectangle(158, 0, 40, rowHeight));
  EXPECT_EQ(left->getArea(), kesh::Rectangle(0, 0, 158, rowHeight));
  EXPECT_EQ(left->getGlobalArea(), kesh::Rectangle(1, 1, 158, rowHeight));
}

}  // namespace
