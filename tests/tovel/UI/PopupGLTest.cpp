#include "FrameCapture.h"
#include "UIFixture.h"

#include <tovel/UI/Item.h>
#include <tovel/UI/Menu.h>
#include <tovel/UI/Popup.h>

#include <memory>

using namespace tovel::UI;
using namespace test::ui;

namespace {

class PopupTest : public UIFixture {
protected:
  // A popup at (100, 40) with "root", "parent", "child"; its menu is
  // 2 + 3 × 1.5 em high, items from the top.
  std::unique_ptr<Popup> make() {
    auto popup = std::make_unique<Popup>();
    popup->setPosition(kesh::Vector2(100, 40));
    for (const char* value : {"root", "parent", "child"})
      popup->addItem(value);
    popup->getItemSelectedSignal().connectFunction(
        [this](Popup& p, unsigned index) { chosen.push_back(kesh::format("%u %u", index, p.getSelection())); },
        this);
    return popup;
  }
  // The y of the middle of menu item i once the menu is open over the
  // popup.
  float itemY(const Popup& popup, unsigned i) const {
    const kesh::Rectangle& area = popup.getMenu().getGlobalArea();
    return area.position.y + area.size.y - 1 - em * 1.5f * (float(i) + 0.5f);
  }

  std::vector<std::string> chosen;
  FrameCapture frame{kWidth, kHeight};
};

TEST_F(PopupTest, sizeAndItems) {
  auto popup = make();
  EXPECT_EQ(popup->getArea().size, kesh::Vector2(em * 10, em * 2));
  EXPECT_EQ(popup->getItemCount(), 3u);
  EXPECT_EQ(popup->getItemValue(1), "parent");
  EXPECT_EQ(popup->getItemValue(3), "");
  EXPECT_EQ(popup->getMenu().getItem(2)->getID(), 0u);
  EXPECT_FALSE(popup->getMenu().isVisible());
  EXPECT_EQ(popup->getMenu().getParent(), nullptr);
}

TEST_F(PopupTest, pressOpensTheMenuOverItselfAndReleaseChooses) {
  auto popup = make();
  record(*popup, "popup");
  moveTo(110, 45);
  button(1, true);
  Menu& menu = popup->getMenu();
  EXPECT_TRUE(menu.isVisible());
  EXPECT_EQ(Widget::getActive(), &menu);
  const float h = em * 1.5f;
  EXPECT_EQ(menu.getArea(), kesh::Rectangle(100, 40, em * 10, 2.f + h + h + h));
  moveTo(110, itemY(*popup, 1));
  button(1, false);
  EXPECT_FALSE(menu.isVisible());
  EXPECT_EQ(chosen, (std::vector<std::string>{"1 1"}));
  EXPECT_EQ(without("move"),
            (std::vector<std::string>{"popup enter", "popup focus", "popup press 0 110,45", "popup unfocus",
                                      "popup leave"}));
}

// The menu opens over the popup, so the release of a plain click lands on
// an item; it chooses nothing. A second click chooses.
TEST_F(PopupTest, aPlainClickOnlyOpensTheMenu) {
  auto popup = make();
  clickAt(110, 45);
  Menu& menu = popup->getMenu();
  ASSERT_TRUE(menu.isVisible());
  ASSERT_TRUE(menu.getGlobalArea().contains(kesh::Vector2(110, 45)));
  EXPECT_TRUE(chosen.empty());
  clickAt(110, itemY(*popup, 1));
  EXPECT_EQ(chosen, (std::vector<std::string>{"1 1"}));
  EXPECT_FALSE(menu.isVisible());
}

TEST_F(PopupTest, theMenuIsAtLeastAsWideAsThePopup) {
  auto popup = make();
  popup->addItem("a value far wider than ten em can ever hold");
  const float menuWidth = popup->getMenu().getArea().size.x;
  ASSERT_GT(menuWidth, em * 10);
  clickAt(110, 45, 3);  // any button opens it
  EXPECT_EQ(popup->getMenu().getArea().size.x, menuWidth);
}

TEST_F(PopupTest, choosingTheShownItemStillEmits) {
  auto popup = make();
  for (int i = 0; i < 2; ++i) {
    moveTo(110, 45);
    button(1, true);
    moveTo(110, itemY(*popup, 0));
    button(1, false);
  }
  EXPECT_EQ(chosen, (std::vector<std::string>{"0 0", "0 0"}));
}

TEST_F(PopupTest, enterOpensTheMenuForTheKeyboard) {
  auto popup = make();
  popup->activate();
  type(XK_Return);
  EXPECT_TRUE(popup->getMenu().isVisible());
  type(XK_Down);
  type(XK_Down);
  type(XK_Return);
  EXPECT_EQ(chosen, (std::vector<std::string>{"2 2"}));
  EXPECT_FALSE(popup->getMenu().isVisible());
}

TEST_F(PopupTest, destroyingThePopupDestroysItsMenu) {
  auto popup = make();
  bool menuGone = false;
  popup->getMenu().getDestroyedSignal().connectFunction([&](Widget&) { menuGone = true; });
  popup.reset();
  EXPECT_TRUE(menuGone);
}

// A selection beyond the items (here after they were removed) draws an
// empty frame; a valid one draws its value.
TEST_F(PopupTest, drawsTheShownValueOrNothing) {
  auto popup = make();
  popup->setSelection(1);
  frame.draw();
  frame.save("popup");
  const kesh::Rectangle& area = popup->getGlobalArea();
  const int x0 = int(area.position.x) + 1, y0 = int(area.position.y) + 1;
  const int x1 = int(area.position.x + area.size.x) - 2, y1 = int(area.position.y + area.size.y) - 2;
  EXPECT_PRED2(near, frame.at(x1 - 2, y1 - 2), (RGB{179, 179, 179}));
  EXPECT_GT(frame.count(kBlack, x0, y0, x1, y1), 10);

  popup->getMenu().destroyItems();
  frame.draw();
  EXPECT_EQ(frame.count(kBlack, x0, y0, x1, y1), 0);
  EXPECT_EQ(frame.at(x0 - 1, y0 + 3), kBlack);  // the outline stays
}

}  // namespace
