/*
 * Drives a 200 by 20 slider with real key, wheel and pointer input and checks both its value and
 * the history of its notifications. The fixture connects a slot that appends the value at every
 * notification, so a test compares the whole sequence, and a silent change shows as a difference
 * between getValue() and that list.
 */
#include "UIFixture.h"

#include <tovel/UI/Slider.h>

#include <memory>

using namespace tovel::UI;
using test::ui::UIFixture;

namespace {

class SliderTest : public UIFixture {
protected:
  void SetUp() override {
    UIFixture::SetUp();
    slider = std::make_unique<Slider>();
    slider->setArea(kesh::Rectangle(20, 20, 200, 20));
    slider->getValueChangedSignal().connectFunction([this](Slider& s) { values.push_back(s.getValue()); }, this);
  }
  void TearDown() override {
    // Destroys the slider while the window and both renderers still exist; the base TearDown takes
    // those away.
    slider.reset();
    UIFixture::TearDown();
  }
  std::unique_ptr<Slider> slider;
  std::vector<float> values;
};

TEST_F(SliderTest, defaults) {
  Slider fresh;
  EXPECT_EQ(fresh.getArea().size, kesh::Vector2(em * 10, em * 1.5f));
  EXPECT_TRUE(fresh.isDraggable());
  EXPECT_EQ(fresh.getValue(), 0.f);
  EXPECT_EQ(fresh.getMaxValue(), 1.f);
  EXPECT_EQ(fresh.getStepSize(), 1.f);
}

TEST_F(SliderTest, rangeClampsWithOneNotification) {
  slider->setValueRange(5, 10);
  EXPECT_EQ(values, (std::vector<float>{5}));
  slider->setValue(20);  // clamped, silent
  EXPECT_EQ(slider->getValue(), 10.f);
  // The silent clamp left the value at 10, so the new range moves it to 8 and notifies. The 10
  // itself is missing from the list.
  slider->setValueRange(0, 8);
  EXPECT_EQ(values, (std::vector<float>{5, 8}));
}

TEST_F(SliderTest, keysAndWheelStep) {
  slider->setValueRange(0, 10);
  slider->setValue(10);
  slider->activate();
  moveTo(100, 30);
  type(XK_Right);  // at the maximum: nothing
  EXPECT_TRUE(values.empty());
  type(XK_Home);
  EXPECT_EQ(values, (std::vector<float>{0}));
  // Arrives as three signals of one step each, 0 to 1, 2 and 3, hence three entries in the list.
  wheel(3);
  EXPECT_EQ(slider->getValue(), 3.f);
  type(XK_Up);
  type(XK_Left);
  type(XK_Left);
  type(XK_End);
  type(XK_Down);
  EXPECT_EQ(values, (std::vector<float>{0, 1, 2, 3, 4, 3, 2, 10, 9}));
}

TEST_F(SliderTest, handleCentreFollowsPressAndDrag) {
  slider->setValueRange(0, 100);
  // The centre travels the width less one em, half an em being lost at either end. The tolerances
  // below are the value of one unit of that travel.
  const float length = 200 - em;
  // The handle's centre under the cursor: value = (x - em/2) / length.
  clickAt(20 + em * 0.5f + length * 0.25f, 30);
  EXPECT_NEAR(slider->getValue(), 25.f, 100.f / length);
  moveTo(20 + em * 0.5f + length * 0.5f, 30);
  button(1, true);
  moveTo(20 + em * 0.5f + length * 0.6f, 30);  // the drag begins
  // The press had already set 50. The first motion begins the drag without moving the value,
  // although the cursor is at 0.6 of the travel.
  EXPECT_NEAR(slider->getValue(), 50.f, 100.f / length);
  moveTo(20 + em * 0.5f + length * 0.75f, 10);  // outside vertically: still dragging
  EXPECT_NEAR(slider->getValue(), 75.f, 100.f / length);
  moveTo(399, 30);
  button(1, false);
  EXPECT_EQ(slider->getValue(), 100.f);
}

TEST_F(SliderTest, verticalMinimumAtTheBottom) {
  slider->setArea(kesh::Rectangle(20, 20, 20, 200));
  slider->setOrientation(VERTICAL);
  slider->setValueRange(0, 100);
  clickAt(30, 21);
  EXPECT_EQ(slider->getValue(), 0.f);
  clickAt(30, 219);
  EXPECT_EQ(slider->getValue(), 100.f);
}

}  // namespace
