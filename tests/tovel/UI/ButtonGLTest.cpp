/*
 * Checks how labels and buttons size themselves and which mouse and key sequences push a button.
 * Pushes are counted by a function connected to the pushed signal, so each step compares the
 * running total.
 */
#include "UIFixture.h"

#include <tovel/UI/Button.h>
#include <tovel/UI/Label.h>

#include <memory>

using namespace tovel::UI;
using test::ui::UIFixture;

namespace {

class ButtonTest : public UIFixture {};

TEST_F(ButtonTest, labelsAndButtonsSizeThemselvesByTheirText) {
  Label emptyLabel;
  Button emptyButton;
  EXPECT_EQ(emptyLabel.getArea().size, kesh::Vector2(em * 5, em * 2));
  EXPECT_EQ(emptyButton.getArea().size, kesh::Vector2(em * 5, em * 2));
  Label label("Save Show");
  Button button("Save Show");
  // Text gets 2 em added to its measured width, while a widget built without text is 5 em wide.
  // The height is 2 em in both cases.
  const float width = Renderer::get()->getTextWidth("Save Show");
  EXPECT_GT(width, em);
  EXPECT_EQ(label.getArea().size, kesh::Vector2(em * 2 + width, em * 2));
  EXPECT_EQ(button.getArea().size, label.getArea().size);
  // Changing the text keeps the size.
  label.setText("%s %d", "frame", 42);
  EXPECT_EQ(label.getText(), "frame 42");
  EXPECT_EQ(label.getArea().size, button.getArea().size);
}

TEST_F(ButtonTest, pushedByAReleaseOverItAfterAPressOnIt) {
  auto ok = std::make_unique<Button>("OK");
  auto other = std::make_unique<Button>("Other");
  ok->setPosition(kesh::Vector2(20, 20));
  other->setPosition(kesh::Vector2(200, 20));
  int pushes = 0;
  ok->getPushedSignal().connectFunction([&](Button&) { ++pushes; });
  clickAt(25, 25);
  EXPECT_EQ(pushes, 1);
  // Pressed on, released outside: no push.
  moveTo(26, 26);
  // Press and release are sent separately so that the pointer can leave in between; clickAt()
  // could not show this.
  button(1, true);
  moveTo(150, 150);
  button(1, false);
  EXPECT_EQ(pushes, 1);
  // Pressed elsewhere, released over the button (not active): no push.
  moveTo(205, 25);
  button(1, true);
  moveTo(27, 27);
  button(1, false);
  EXPECT_EQ(pushes, 1);
  // Any mouse button pushes.
  clickAt(28, 28, 3);
  EXPECT_EQ(pushes, 2);
}

TEST_F(ButtonTest, spaceAndEnterPushTheActiveButton) {
  auto ok = std::make_unique<Button>("OK");
  int pushes = 0;
  ok->getPushedSignal().connectFunction([&](Button&) { ++pushes; });
  // Keys go to the active widget, so the button is activated first. Of the four keys, "a" and
  // Escape must leave the count alone.
  ok->activate();
  type(XK_space);
  type(XK_Return);
  type(XK_a);
  type(XK_Escape);
  EXPECT_EQ(pushes, 2);
}

}  // namespace
