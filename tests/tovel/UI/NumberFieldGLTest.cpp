// The number field with real input: typing and Enter, the arrows and the
// Up and Down keys, the range, and leaving without Enter.
#include "FrameCapture.h"
#include "UIFixture.h"

#include <tovel/UI/NumberField.h>

#include <memory>
#include <vector>

using namespace tovel::UI;
using test::ui::RGB;
using test::ui::UIFixture;

namespace {

class NumberFieldTest : public UIFixture {
protected:
  void SetUp() override {
    UIFixture::SetUp();
    field = std::make_unique<NumberField>(1.25, 0.5, 2);
    field->setPosition(kesh::Vector2(20, 20));
    field->setRange(-2.0, 3.0);
    other = std::make_unique<Entry>();
    other->setPosition(kesh::Vector2(20, 100));
    field->getValueChangedSignal().connectFunction([this](NumberField& f) { changes.push_back(f.getValue()); },
                                                   this);
  }
  void TearDown() override {
    field.reset();
    other.reset();
    UIFixture::TearDown();
  }
  void clickIn(const kesh::Rectangle& r) { clickAt(r.position.x + r.size.x / 2, r.position.y + r.size.y / 2); }
  // Clicks into the field (its text is then selected) and types.
  void typeInField(const std::string& text) {
    const kesh::Rectangle& a = field->getGlobalArea();
    clickAt(a.position.x + em, a.position.y + a.size.y / 2);
    ASSERT_EQ(Widget::getActive(), field.get());
    ASSERT_TRUE(field->isAllSelected());
    for (char c : text)
      type(c == '-' ? XK_minus : c == '.' ? XK_period : (unsigned long)(unsigned char)c);
  }

  std::unique_ptr<NumberField> field;
  std::unique_ptr<Entry> other;
  std::vector<double> changes;
};

TEST_F(NumberFieldTest, showsItsValueShortAndSetValueTellsNothing) {
  EXPECT_EQ(field->getText(), "1.25");
  field->setValue(2.0);
  EXPECT_EQ(field->getText(), "2");
  field->setValue(9.0);
  EXPECT_EQ(field->getValue(), 3.0);
  EXPECT_TRUE(changes.empty());
}

struct Typed {
  const char* name;
  const char* text;
  double value;
  bool changed;
  const char* shown;
};
const Typed kTyped[] = {
    {"aNumber", "2.5", 2.5, true, "2.5"},
    {"negative", "-1.75", -1.75, true, "-1.75"},
    {"beyondTheRangeIsClamped", "40", 3.0, true, "3"},
    {"noNumberKeepsTheValue", "x1", 1.25, false, "1.25"},
    {"trailingWordsAreNoNumber", "2x", 1.25, false, "1.25"},
    {"theSameValueTellsNothing", "1.25", 1.25, false, "1.25"},
};
class NumberFieldTyped : public NumberFieldTest, public ::testing::WithParamInterface<Typed> {};

TEST_P(NumberFieldTyped, enterTakesANumberOnly) {
  const Typed& typed = GetParam();
  ASSERT_NO_FATAL_FAILURE(typeInField(typed.text));
  EXPECT_EQ(field->getText(), typed.text);
  EXPECT_EQ(field->getValue(), 1.25) << "not before Enter";
  type(XK_Return);
  EXPECT_EQ(field->getValue(), typed.value);
  EXPECT_EQ(field->getText(), typed.shown);
  EXPECT_EQ(changes.size(), typed.changed ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(, NumberFieldTyped, ::testing::ValuesIn(kTyped),
                         [](const auto& info) { return std::string(info.param.name); });

// A step lands on the next multiple of the step size and stops at the
// range's ends, where it tells nothing.
TEST_F(NumberFieldTest, arrowsAndKeysStepToMultiplesWithinTheRange) {
  clickIn(field->getUpArea());
  EXPECT_EQ(field->getValue(), 1.5);
  clickIn(field->getDownArea());
  clickIn(field->getDownArea());
  EXPECT_EQ(field->getValue(), 0.5);
  EXPECT_EQ(field->getText(), "0.5");
  ASSERT_EQ(Widget::getActive(), field.get());
  for (int i = 0; i < 6; i++)
    type(XK_Down);
  EXPECT_EQ(field->getValue(), -2.0);
  type(XK_Up);
  EXPECT_EQ(field->getValue(), -1.5);
  EXPECT_EQ(changes, (std::vector<double>{1.5, 1.0, 0.5, 0.0, -0.5, -1.0, -1.5, -2.0, -1.5}));
  field->setValue(3.0);
  changes.clear();
  clickIn(field->getUpArea());
  EXPECT_EQ(field->getValue(), 3.0);
  EXPECT_TRUE(changes.empty());
}

// What the user types stays while the owner keeps setting the value (as
// the editor does every frame); a set value shows once the field is left.
TEST_F(NumberFieldTest, leavingWithoutEnterPutsTheValueBack) {
  ASSERT_NO_FATAL_FAILURE(typeInField("2"));
  field->setValue(1.25);
  EXPECT_EQ(field->getText(), "2");
  field->setValue(0.75);
  EXPECT_EQ(field->getText(), "2");
  clickIn(other->getGlobalArea());
  EXPECT_EQ(field->getText(), "0.75");
  EXPECT_EQ(field->getValue(), 0.75);
  EXPECT_TRUE(changes.empty());
}

// The arrows are drawn: each triangle's middle is the text colour, not
// the frame's beside it, and the up one points up (its tip row is
// narrower than its base row).
TEST_F(NumberFieldTest, drawsItsArrows) {
  test::ui::FrameCapture capture(kWidth, kHeight);
  capture.draw();
  capture.save("numberField");
  for (const kesh::Rectangle& r : {field->getUpArea(), field->getDownArea()}) {
    const int x = int(r.position.x + r.size.x / 2), y = int(r.position.y + r.size.y / 2);
    EXPECT_NE(capture.at(x, y), capture.at(int(r.position.x) + 2, y));
  }
  const kesh::Rectangle up = field->getUpArea();
  const int x0 = int(up.position.x), x1 = int(up.position.x + up.size.x) - 1;
  const int cy = int(up.position.y + up.size.y / 2);
  const RGB ink = capture.at(int(up.position.x + up.size.x / 2), cy);
  EXPECT_LT(capture.count(ink, x0, cy + 2, x1, cy + 2), capture.count(ink, x0, cy - 2, x1, cy - 2));
}

}  // namespace
