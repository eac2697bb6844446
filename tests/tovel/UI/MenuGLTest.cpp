#include "FrameCapture.h"
#include "TallItem.h"
#include "UIFixture.h"

#include <tovel/UI/Button.h>
#include <tovel/UI/Item.h>
#include <tovel/UI/Menu.h>
#include <tovel/UI/Renderer.h>

#include <memory>

using namespace tovel::UI;
using namespace test::ui;

namespace {

class MenuTest : public UIFixture {
protected:
  // A menu at (50, 50) with three items 20 high: 62 high in all. By local
  // y: item 0 from 40 to 60, item 1 from 20, item 2 from 0; above 60 the
  // top edge.
  std::unique_ptr<Menu> make() {
    auto menu = std::make_unique<Menu>();
    menu->addItem(new TallItem("Delete", 20, 7));
    menu->addItem(new TallItem("Rename", 20, 4));
    menu->addItem(new TallItem("Enter", 20, 1));
    menu->setPosition(kesh::Vector2(50, 50));
    menu->getItemSelectedSignal().connectFunction([this](Menu&, unsigned index) { chosen.push_back(index); },
                                                  this);
    return menu;
  }

  std::vector<unsigned> chosen;
  FrameCapture frame{kWidth, kHeight};
};

TEST_F(MenuTest, startsHiddenAndFitsItsItems) {
  Menu empty;
  EXPECT_FALSE(empty.isVisible());
  EXPECT_TRUE(empty.isDraggable());
  EXPECT_EQ(empty.getArea().size, kesh::Vector2(0, 2));

  auto menu = make();
  Item* wide = new Item("A rather longer item");
  menu->addItem(wide);
  menu->addItem(wide);  // once only
  menu->addItem(new SeparatorItem());
  EXPECT_EQ(menu->getItemCount(), 5u);
  EXPECT_EQ(menu->getItem(3), wide);
  EXPECT_EQ(menu->getItem(5), nullptr);
  const float textWidth = Renderer::get()->getTextWidth("A rather longer item");
  EXPECT_EQ(wide->getWidth(), em * 2 + textWidth);
  EXPECT_EQ(menu->getArea().size, kesh::Vector2(em * 2 + textWidth, 2 + 60 + em * 1.5f + em * 0.5f));
  menu->destroyItems();
  EXPECT_EQ(menu->getArea().size, kesh::Vector2(0, 2));
}

TEST_F(MenuTest, itemsMeasureAndOrder) {
  const Item empty;
  const SeparatorItem separator;
  EXPECT_EQ(empty.getWidth(), em * 5);
  EXPECT_EQ(empty.getHeight(), em * 1.5f);
  EXPECT_EQ(empty.getID(), 0u);
  EXPECT_EQ(separator.getWidth(), em * 3);
  EXPECT_EQ(separator.getHeight(), em * 0.5f);
  EXPECT_EQ(separator.asString(), "");
  EXPECT_EQ(Item("x", 5).getID(), 5u);

  struct Order {
    const char* a;
    const char* b;
    bool less;
  };
  const Order orders[] = {
      {"a", "b", true}, {"b", "a", false}, {"a", "ab", true}, {"ab", "a", false},
      {"", "a", true},  {"a", "a", false}, {"z", "\xe9", true},  // bytes compare unsigned
  };
  for (const Order& o : orders)
    EXPECT_EQ(Item(o.a) < Item(o.b), o.less) << o.a << " < " << o.b;

  Item item("old");
  item.setStringValue("new");
  EXPECT_EQ(item.asString(), "new");
}

TEST_F(MenuTest, displayShowsBringsToFrontAndActivates) {
  auto menu = make();
  Button other("other");
  menu->display();
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(Widget::getActive(), menu.get());
  EXPECT_EQ(Widget::getRoots().back(), menu.get());
  EXPECT_EQ(menu->getSelection(), 0);
}

TEST_F(MenuTest, keysWrapAndEnterChooses) {
  auto menu = make();
  menu->display();
  type(XK_Down);
  type(XK_Down);
  EXPECT_EQ(menu->getSelection(), 2);
  type(XK_Down);  // from the last to the first
  EXPECT_EQ(menu->getSelection(), 0);
  type(XK_Up);  // from the first to the last
  EXPECT_EQ(menu->getSelection(), 2);
  EXPECT_TRUE(chosen.empty());
  type(XK_Return);
  EXPECT_EQ(chosen, (std::vector<unsigned>{2}));
  EXPECT_FALSE(menu->isVisible());
}

TEST_F(MenuTest, enterWithoutAValidItemChoosesNothingAndHides) {
  Menu menu;
  menu.getItemSelectedSignal().connectFunction([this](Menu&, unsigned index) { chosen.push_back(index); }, this);
  menu.setPosition(kesh::Vector2(50, 50));
  menu.display();
  type(XK_Up);
  EXPECT_EQ(menu.getSelection(), -1);
  type(XK_Return);
  EXPECT_TRUE(chosen.empty());
  EXPECT_FALSE(menu.isVisible());
}

TEST_F(MenuTest, cursorHighlightsAndReleaseChooses) {
  auto menu = make();
  menu->display();
  moveTo(60, 50 + 30);  // item 1
  EXPECT_EQ(menu->getSelection(), 1);
  moveTo(60, 50 + 62);  // the top edge: the highlight stays
  EXPECT_EQ(menu->getSelection(), 1);
  button(1, true);
  button(1, false);  // over the top edge: nothing, still open
  test::gl::settle(pump, 0.05);
  EXPECT_TRUE(chosen.empty());
  EXPECT_TRUE(menu->isVisible());
  moveTo(60, 50 + 61);
  button(3, true);
  button(3, false);
  EXPECT_TRUE(chosen.empty());
  clickAt(60, 50 + 5, 3);  // item 2, with the right button
  EXPECT_EQ(chosen, (std::vector<unsigned>{2}));
  EXPECT_FALSE(menu->isVisible());
}

// As a context menu is opened: placed at a right press, displayed, and the
// button released where it was pressed.
TEST_F(MenuTest, releaseAtThePressPointChoosesNothing) {
  auto menu = make();
  Widget track;
  track.setArea(kesh::Rectangle(40, 20, 200, 30));
  track.getButtonClickedSignal().connectFunction(
      [&](Widget&, const kesh::Vector2& p, unsigned button, bool pressed) {
        if (pressed && button == 1) {
          menu->setPosition(p);
          menu->display();
        }
      },
      this);
  moveTo(100, 30);
  button(3, true);
  button(3, false);
  test::gl::settle(pump, 0.05);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_TRUE(chosen.empty());
  clickAt(110, 30 + 2);  // just above the bottom edge: the last item
  EXPECT_EQ(chosen, (std::vector<unsigned>{2}));
}

// A menu closed by a choice or by its owner stays the active widget until
// another is activated; it must not choose again.
TEST_F(MenuTest, aClosedMenuTakesNoKeysOrClicks) {
  auto menu = make();
  menu->display();
  clickAt(60, 50 + 30);
  EXPECT_EQ(chosen, (std::vector<unsigned>{1}));
  ASSERT_EQ(Widget::getActive(), menu.get());
  type(XK_Return);
  EXPECT_EQ(chosen.size(), 1u);

  menu->display();
  menu->close();
  EXPECT_FALSE(menu->isVisible());
  type(XK_Down);
  type(XK_Return);
  clickAt(60, 50 + 30);
  EXPECT_EQ(chosen.size(), 1u);
  EXPECT_EQ(menu->getSelection(), 0);
}

TEST_F(MenuTest, losingFocusHidesButAPressOnNothingDoesNot) {
  auto menu = make();
  Button other("other");
  other.setPosition(kesh::Vector2(250, 50));
  menu->display();
  clickAt(200, 250);  // no widget there
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(Widget::getActive(), menu.get());
  clickAt(260, 60);
  EXPECT_FALSE(menu->isVisible());
  EXPECT_EQ(Widget::getActive(), &other);
  EXPECT_TRUE(chosen.empty());
}

TEST_F(MenuTest, dragEndingOutsideHidesInsideChooses) {
  auto menu = make();
  menu->display();
  moveTo(60, 50 + 50);
  button(1, true);
  moveTo(60, 50 + 30);  // the drag begins inside
  moveTo(60, 50 + 10);
  button(1, false);  // released over item 2
  EXPECT_EQ(chosen, (std::vector<unsigned>{2}));
  EXPECT_FALSE(menu->isVisible());

  menu->display();
  moveTo(60, 50 + 50);
  button(1, true);
  moveTo(60, 50 + 30);
  moveTo(300, 200);
  button(1, false);
  EXPECT_FALSE(menu->isVisible());
  EXPECT_EQ(chosen.size(), 1u);
}

TEST_F(MenuTest, drawsAFrameWithTheHighlightAndSeparators) {
  auto menu = make();
  menu->addItem(new SeparatorItem());
  menu->addItem(new TallItem("Exit", 20));
  const float sep = em * 0.5f;  // 62 + sep + 20 high
  menu->display();
  type(XK_Down);
  frame.draw();
  frame.save("menu");
  const kesh::Rectangle area = menu->getGlobalArea();
  const int right = int(area.position.x + area.size.x) - 3;
  const int top = int(area.position.y + area.size.y);
  EXPECT_EQ(frame.at(right, top - 1), kBlack);                               // outline
  EXPECT_PRED2(near, frame.at(right, top - 10), (RGB{214, 214, 214}));       // active frame, item 0
  EXPECT_PRED2(near, frame.at(right, top - 1 - 20 - 10), (RGB{77, 77, 77}));  // item 1 highlighted
  EXPECT_GT(frame.count(kWhite, 52, top - 41, right, top - 22), 10);      // its text in white
  EXPECT_GT(frame.count(kBlack, 52, top - 61, right, top - 42), 10);      // item 2's in black
  // The separator: a black rule through its middle (as thick as the
  // immediate renderer's pass draws lines), frame colour above and below.
  const float sepY = area.position.y + 1 + 20;
  EXPECT_EQ(frame.at(right - 5, int(sepY + sep * 0.5f)), kBlack);
  EXPECT_PRED2(near, frame.at(right - 5, int(sepY)), (RGB{214, 214, 214}));
  EXPECT_PRED2(near, frame.at(right - 5, int(sepY + sep) - 1), (RGB{214, 214, 214}));
  EXPECT_EQ(frame.at(int(area.position.x) - 1, top - 10), kBackground);
}

}  // namespace
