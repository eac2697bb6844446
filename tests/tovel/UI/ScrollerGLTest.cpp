#include "UIFixture.h"

#include <tovel/UI/Scroller.h>

#include <memory>

using namespace tovel::UI;
using test::ui::UIFixture;

namespace {

class ScrollerTest : public UIFixture {
protected:
  std::unique_ptr<Scroller> make(Orientation orientation) {
    auto scroller = std::make_unique<Scroller>(orientation);
    scroller->getValueChangedSignal().connectFunction([this](Scroller& s) { values.push_back(s.getValue()); },
                                                      this);
    return scroller;
  }
  std::vector<float> values;
};

TEST_F(ScrollerTest, sizesByOrientation) {
  Scroller vertical(VERTICAL);
  Scroller horizontal(HORIZONTAL);
  EXPECT_EQ(vertical.getArea().size, kesh::Vector2(em * 1.5f, em * 10));
  EXPECT_EQ(horizontal.getArea().size, kesh::Vector2(em * 10, em * 1.5f));
  EXPECT_EQ(vertical.getPercentage(), 0.5f);
  vertical.setPercentage(2);
  EXPECT_EQ(vertical.getPercentage(), 1.f);
}

// Pages of 100 (half visible) and 33.33 (a quarter visible) over [0, 100].
TEST_F(ScrollerTest, keysAndWheelMoveByPages) {
  auto s = make(VERTICAL);
  s->setArea(kesh::Rectangle(20, 20, 20, 200));
  s->setValueRange(0, 100);
  s->setPercentage(0.25f);
  s->activate();
  type(XK_Down);
  EXPECT_NEAR(s->getValue(), 100.f / 3, 1e-3);
  type(XK_Right);
  type(XK_Up);
  EXPECT_NEAR(s->getValue(), 100.f / 3, 1e-3);
  type(XK_End);
  type(XK_Home);
  moveTo(30, 100);
  wheel(1);
  s->setPercentage(0.5f);
  wheel(-1);
  ASSERT_EQ(values.size(), 7u);
  EXPECT_NEAR(values[1], 200.f / 3, 1e-3);
  EXPECT_EQ(values[3], 100.f);
  EXPECT_EQ(values[4], 0.f);
  EXPECT_NEAR(values[5], 100.f / 3, 1e-3);
  EXPECT_EQ(values[6], 0.f);  // one page of 100 back, clamped
}

TEST_F(ScrollerTest, pressesBesideTheHandlePage) {
  auto s = make(VERTICAL);
  s->setArea(kesh::Rectangle(20, 20, 20, 200));
  s->setValueRange(0, 100);
  s->setPercentage(0.25f);  // handle 50 long, travel 150; minimum at the top
  clickAt(30, 200);          // on the handle (y 170 to 220): nothing
  EXPECT_TRUE(values.empty());
  clickAt(30, 100);  // below it: a page on
  ASSERT_EQ(values.size(), 1u);
  // Now offset 50: handle from y 120 to 170.
  clickAt(30, 200);  // above it: a page back
  EXPECT_EQ(values.size(), 2u);
  EXPECT_NEAR(s->getValue(), 0.f, 1e-3);
}

TEST_F(ScrollerTest, dragOnTheHandleKeepsTheGrabPoint) {
  auto s = make(HORIZONTAL);
  s->setArea(kesh::Rectangle(20, 20, 200, 20));
  s->setValueRange(0, 100);
  s->setPercentage(0.5f);  // handle 100 long at x 20 to 120, travel 100
  moveTo(50, 30);
  button(1, true);
  moveTo(51, 30);  // begins on the handle, grabbed 31 in
  moveTo(101, 30);
  button(1, false);
  EXPECT_NEAR(s->getValue(), 50.f, 1e-3);
}

TEST_F(ScrollerTest, dragBegunBesideTheHandleEndsAtOnce) {
  auto s = make(HORIZONTAL);
  s->setArea(kesh::Rectangle(20, 20, 200, 20));
  s->setValueRange(0, 100);
  s->setPercentage(0.25f);  // handle 50 long, travel 150, page 33.3
  record(*s, "s");
  moveTo(180, 30);
  button(1, true);  // beside the handle: a page on, the handle to x 70 to 120
  moveTo(181, 30);
  moveTo(60, 30);
  button(1, false);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_NEAR(values[0], 100.f / 3, 1e-3);
  EXPECT_EQ(without("move"), (std::vector<std::string>{"s enter", "s focus", "s press 0 180,30",
                                                       "s dragBegin 181,30", "s dragEnd 181,30",
                                                       "s release 0 60,30"}));
}

TEST_F(ScrollerTest, emptyRangeIgnoresInput) {
  auto s = make(VERTICAL);
  s->setArea(kesh::Rectangle(20, 20, 20, 200));
  s->setValueRange(0, 0);
  s->activate();
  clickAt(30, 30);
  type(XK_End);
  wheel(1);
  EXPECT_TRUE(values.empty());
}

}  // namespace
