#include "FrameCapture.h"
#include "TallItem.h"
#include "UIFixture.h"

#include <tovel/UI/Item.h>
#include <tovel/UI/List.h>
#include <tovel/UI/Scroller.h>

#include <memory>

using namespace tovel::UI;
using namespace test::ui;

namespace {

class ListTest : public UIFixture {
protected:
  // A list at (20, 20) of the given height, 150 wide, with count items of
  // height 15 named "item 0", "item 1", ...
  std::unique_ptr<List> make(unsigned count, float height = 100.f) {
    auto list = std::make_unique<List>();
    list->setArea(kesh::Rectangle(20, 20, 150, height));
    for (unsigned i = 0; i < count; ++i)
      list->addItem(new TallItem(kesh::format("item %u", i), 15.f));
    list->getSelectionChangedSignal().connectFunction(
        [this](List& l) { selections.push_back(l.getSelection()); }, this);
    return list;
  }

  // One wheel signal per notch; a wheel button's release makes none, so
  // this waits for the signal rather than for press and release.
  void turnWheel(int notches) {
    if (!countingTurns) {
      context->getWheelTurnedSignal().connectFunction([this](int) { ++turns; }, this);
      countingTurns = true;
    }
    for (int i = 0; i < std::abs(notches); ++i) {
      const int before = turns;
      test::gl::fakeButton(notches < 0 ? 4 : 5, true);
      test::gl::fakeButton(notches < 0 ? 4 : 5, false);
      ASSERT_TRUE(test::gl::waitFor([&] { return turns > before; }, test::ui::pump));
    }
    test::gl::settle(test::ui::pump, 0.05);
  }

  int turns = 0;
  bool countingTurns = false;
  std::vector<unsigned> selections;
  FrameCapture frame{kWidth, kHeight};
};

struct ScrollerCase {
  const char* name;
  unsigned items;
  float height;
  bool shown;
  unsigned visible;
  float percentage;
};

// 10 items of 15 in 100 pixels: 6 fit (90), the 7th would pass the bottom.
const ScrollerCase kScrollerCases[] = {
    {"tenItemsOverflow", 10, 100, true, 6, 0.6f},
    {"sixItemsFit", 6, 100, false, 6, 0.f},
    {"exactFit", 4, 60, false, 4, 0.f},
    {"oneItemTallerThanTheArea", 2, 10, true, 0, 0.f},
    {"noItems", 0, 100, false, 0, 0.f},
};

class ListScroller : public ListTest, public ::testing::WithParamInterface<ScrollerCase> {};

TEST_P(ListScroller, showsWhileItemsDoNotFit) {
  const ScrollerCase& c = GetParam();
  auto list = make(c.items, c.height);
  const Scroller& scroller = list->getScroller();
  EXPECT_EQ(list->getVisibleCount(), c.visible);
  EXPECT_EQ(scroller.isVisible(), c.shown);
  // Along the right edge, its own width, as high as the list.
  EXPECT_EQ(scroller.getArea(), kesh::Rectangle(150 - em * 1.5f, 0, em * 1.5f, c.height));
  EXPECT_EQ(scroller.getParent(), list.get());
  if (c.shown) {
    EXPECT_EQ(scroller.getMinValue(), 0.f);
    EXPECT_EQ(scroller.getMaxValue(), float(c.items - 1));
    EXPECT_FLOAT_EQ(scroller.getPercentage(), c.percentage);
  }
}

INSTANTIATE_TEST_SUITE_P(, ListScroller, ::testing::ValuesIn(kScrollerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListTest, itemsAreOwnedOnceAndOutOfRangeIsNull) {
  auto list = make(0);
  Item* item = new TallItem("a", 15);
  list->addItem(item);
  list->addItem(item);
  list->addItem(nullptr);
  EXPECT_EQ(list->getItemCount(), 1u);
  EXPECT_EQ(list->getItem(0), item);
  EXPECT_EQ(list->getItem(1), nullptr);
  list->destroyItems();
  EXPECT_EQ(list->getItemCount(), 0u);
  EXPECT_FALSE(list->getScroller().isVisible());
}

TEST_F(ListTest, setSelectionClampsScrollsAndAlwaysEmits) {
  auto list = make(10);
  list->setSelection(20);
  EXPECT_EQ(list->getSelection(), 9u);
  EXPECT_EQ(list->getOffset(), 9u);  // it was hidden: now the first shown
  EXPECT_EQ(list->getScroller().getValue(), 9.f);
  list->setSelection(9);
  EXPECT_EQ(selections, (std::vector<unsigned>{9, 9}));
  // Item 12 of 15 would be the 4th shown from 9: visible, no scrolling.
  list->setSelection(3);
  EXPECT_EQ(list->getOffset(), 3u);
  list->setSelection(8);  // 6th from 3: sum 90 < 100, visible
  EXPECT_EQ(list->getOffset(), 3u);
  list->setSelection(9);  // 7th: sum 105 >= 100
  EXPECT_EQ(list->getOffset(), 9u);

  auto empty = make(0);
  empty->setSelection(2);
  EXPECT_EQ(empty->getSelection(), 0u);
  EXPECT_EQ(selections.size(), 5u);  // nothing from the empty list
}

TEST_F(ListTest, keysMoveTheSelection) {
  auto list = make(10);
  list->activate();
  type(XK_Up);  // at 0: nothing
  EXPECT_TRUE(selections.empty());
  type(XK_Down);
  type(XK_Down);
  EXPECT_EQ(list->getSelection(), 2u);
  type(XK_End);
  EXPECT_EQ(list->getSelection(), 9u);
  EXPECT_EQ(list->getOffset(), 9u);
  type(XK_Down);  // past the end: clamped, still reported
  type(XK_Home);
  EXPECT_EQ(list->getOffset(), 0u);
  type(XK_a);
  EXPECT_EQ(selections, (std::vector<unsigned>{1, 2, 9, 9, 0}));
}

TEST_F(ListTest, pressSelectsTheItemUnderTheCursor) {
  auto list = make(3);  // items from the top: y 105..120, 90..105, 75..90
  clickAt(40, 112);
  EXPECT_EQ(list->getSelection(), 0u);
  clickAt(40, 95);
  EXPECT_EQ(list->getSelection(), 1u);
  clickAt(40, 40);  // below the last item
  clickAt(40, 80, 3);  // the right button
  EXPECT_EQ(selections, (std::vector<unsigned>{0, 1}));
}

TEST_F(ListTest, pressCountsFromTheOffset) {
  auto list = make(10);
  moveTo(40, 112);
  turnWheel(2);  // the top row shows item 2
  button(1, true);
  button(1, false);
  EXPECT_EQ(list->getSelection(), 2u);
  clickAt(40, 21);  // 7th row, cut by the bottom edge: not an item
  EXPECT_EQ(selections, (std::vector<unsigned>{2}));
}

TEST_F(ListTest, wheelAndScrollerMoveTheOffset) {
  auto list = make(10);
  moveTo(40, 60);
  turnWheel(-1);
  EXPECT_EQ(list->getOffset(), 0u);
  turnWheel(2);
  EXPECT_EQ(list->getOffset(), 2u);
  EXPECT_EQ(list->getScroller().getValue(), 2.f);
  turnWheel(20);
  EXPECT_EQ(list->getOffset(), 9u);  // clamped to the last item
  // A press on the scroller track above its handle pages back.
  list->setSelection(0);
  EXPECT_EQ(list->getOffset(), 0u);
  const kesh::Rectangle track = list->getScroller().getGlobalArea();
  clickAt(track.position.x + track.size.x / 2, track.position.y + 3);  // below the handle
  EXPECT_EQ(list->getOffset(), unsigned(list->getScroller().getValue()));
  EXPECT_GT(list->getOffset(), 0u);
  // Scrolling leaves the selection alone.
  EXPECT_EQ(list->getSelection(), 0u);
}

TEST_F(ListTest, destroyingItemsStartsOverAtTheTop) {
  auto list = make(10);
  list->setSelection(9);
  list->destroyItems();
  for (unsigned i = 0; i < 3; ++i)
    list->addItem(new TallItem("again", 15));
  EXPECT_EQ(list->getOffset(), 0u);
  EXPECT_EQ(list->getVisibleCount(), 3u);
  EXPECT_FALSE(list->getScroller().isVisible());
  // Regrowing past the area brings the scroller back at the offset.
  for (unsigned i = 0; i < 7; ++i)
    list->addItem(new TallItem("more", 15));
  list->setSelection(8);
  EXPECT_TRUE(list->getScroller().isVisible());
  EXPECT_EQ(list->getScroller().getValue(), float(list->getOffset()));
}

TEST_F(ListTest, drawsItemsInAWellWithTheSelectionFilled) {
  auto list = make(10);
  list->setSelection(1);
  frame.draw();
  frame.save("list");
  const int x = 20 + 150 - int(em * 1.5f) - 4;  // left of the scroller, right of any text
  EXPECT_PRED2(near, frame.at(x, 20 + 100 - 8), (RGB{214, 214, 214}));  // item 0 on the well
  EXPECT_PRED2(near, frame.at(x, 20 + 100 - 15 - 8), (RGB{77, 77, 77}));  // item 1 selected
  // Item 6 is cut at the bottom edge; nothing leaks below the list.
  EXPECT_EQ(frame.at(x, 19), kBackground);
  EXPECT_EQ(frame.at(x, 20), kBlack);  // the well's outline
  // White text in the selected item, black in the others.
  EXPECT_GT(frame.count(kWhite, 22, 90, 80, 104), 10);
  EXPECT_GT(frame.count(kBlack, 22, 106, 80, 118), 10);
  // The scroller's handle at the top of its track.
  const int sx = 20 + 150 - int(em * 0.75f);
  EXPECT_PRED2(near, frame.at(sx, 20 + 100 - 10), (RGB{179, 179, 179}));
}

}  // namespace
