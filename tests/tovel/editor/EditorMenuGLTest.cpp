// The editor's menus with real input: the effect menu of a bar, the level
// menu of the empty track area, the level path popup, and what becomes of
// open menus when the interface hides.
#include "EditorFixture.h"

#include <tovel/UI/Entry.h>
#include <tovel/UI/Popup.h>
#include <tovel/show/Show.h>
#include <tovel/editor/EffectTrack.h>
#include <tovel/editor/PropertyTrack.h>

#include <kesh/Resource.h>

#include "TempDir.h"

#include <functional>

using namespace tovel::show;
using namespace tovel::editor;
using test::editor::EditorFixture;

namespace {

// Three effects at the root; "second" holds "inner", which holds "deepest".
const char* kShow = R"(<show title="Menus">
  <effect name="first" type="Null effect" duration="4"/>
  <effect name="second" type="Clear screen" start="2" duration="6">
    <effect name="inner" type="Null effect" start="1" duration="3">
      <effect name="deepest" type="Null effect" duration="1"/>
    </effect>
  </effect>
  <effect name="third" type="Null effect" start="4" duration="4"/>
</show>)";

class EditorMenus : public EditorFixture {
protected:
  void SetUp() override {
    EditorFixture::SetUp();
    dir.write("menus.show", kShow);
    kesh::Resource<Show>::addSearchPath(kesh::Path(dir.path()));
    ASSERT_TRUE(createEditor("menus"));
    showInterface();
  }

  Effect& effect(const std::string& name) {
    Effect* e = editor().getShow().findEffect(name);
    EXPECT_TRUE(e) << name;
    return *e;
  }
  std::vector<std::string> pathItems() {
    std::vector<std::string> items;
    for (unsigned i = 0; i < editor().getPathPopup()->getItemCount(); i++)
      items.push_back(editor().getPathPopup()->getItemValue(i));
    return items;
  }
  std::string selectedName() {
    Effect* e = timeline().getSelectedEffect();
    return e ? e->getName() : "";
  }

  test::TempDir dir;
};

struct EffectMenuCase {
  const char* name;
  const char* item;
  std::vector<std::string> children;  // of the level shown afterwards
  const char* parent;
  const char* selected;  // "" for none
};

class EffectMenuItems : public EditorMenus, public ::testing::WithParamInterface<EffectMenuCase> {};

const EffectMenuCase kEffectMenuCases[] = {
    {"deleteRemovesTheEffectAndItsSubtree", "Delete", {"first", "third"}, "Root effect", ""},
    {"moveUpDrawsItEarlier", "Move Up", {"second", "first", "third"}, "Root effect", "second"},
    {"moveDownDrawsItLater", "Move Down", {"first", "third", "second"}, "Root effect", "second"},
    {"enterShowsItsLevel", "Enter", {"inner"}, "second", ""},
};

TEST_P(EffectMenuItems, actOnTheBarRightClicked) {
  const EffectMenuCase& c = GetParam();
  chooseFromContextMenu(onBar(effect("second")), c.item);
  EXPECT_EQ(childNames(), c.children);
  EXPECT_EQ(timeline().getParent()->getName(), c.parent);
  EXPECT_EQ(selectedName(), c.selected);
  EXPECT_EQ(editor().getNameEntry()->getText(), c.selected);
  EXPECT_EQ(editor().getNameEntry()->isEnabled(), *c.selected != 0);
  if (std::string(c.item) == "Delete") {
    EXPECT_FALSE(editor().getShow().findEffect("second"));
    EXPECT_FALSE(editor().getShow().findEffect("inner"));
    EXPECT_FALSE(editor().getShow().findEffect("deepest"));
  }
  if (std::string(c.item) == "Enter") {
    EXPECT_EQ(pathItems(), (std::vector<std::string>{"second", "Root effect"}));
    // The entered effect's property first, then its child.
    ASSERT_EQ(timeline().getTracks().size(), 2u);
    EXPECT_TRUE(dynamic_cast<PropertyTrack*>(timeline().getTracks()[0]));
    EXPECT_TRUE(trackOf(effect("inner")));
  }
  // The bars follow the new order: the second track is the one of the
  // effect now second.
  if (timeline().getParent()->getName() == "Root effect") {
    const std::vector<tovel::UI::Widget*>& tracks = timeline().getTracks();
    ASSERT_EQ(tracks.size(), c.children.size());
    for (std::size_t i = 0; i < tracks.size(); i++)
      EXPECT_EQ(dynamic_cast<EffectTrack&>(*tracks[i]).getEffect().getName(), c.children[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(, EffectMenuItems, ::testing::ValuesIn(kEffectMenuCases),
                         [](const auto& info) { return std::string(info.param.name); });

// "Rename" hands the keyboard to the name entry: typing and Enter rename
// the effect; a name in use is refused and changes nothing.
TEST_F(EditorMenus, renameTypesIntoTheNameEntry) {
  chooseFromContextMenu(onBar(effect("second")), "Rename");
  tovel::UI::Entry& entry = *editor().getNameEntry();
  EXPECT_EQ(tovel::UI::Widget::getActive(), &entry);
  EXPECT_EQ(entry.getText(), "second");
  type(XK_End);
  typeText("x");
  type(XK_Return);
  EXPECT_EQ(childNames(), (std::vector<std::string>{"first", "secondx", "third"}));
  EXPECT_FALSE(editor().getShow().findEffect("second"));

  for (int i = 0; i < 7; i++)
    type(XK_BackSpace);
  typeText("third");
  type(XK_Return);
  EXPECT_EQ(entry.getText(), "third");
  EXPECT_EQ(childNames(), (std::vector<std::string>{"first", "secondx", "third"})) << "a name in use";
  EXPECT_EQ(&effect("secondx"), timeline().getSelectedEffect());
}

// The level menu opens on a right press on the empty track area below
// the root only.
struct LevelMenuCase {
  const char* name;
  const char* item;
  const char* parent;
  std::vector<std::string> path;
};

class LevelMenuItems : public EditorMenus, public ::testing::WithParamInterface<LevelMenuCase> {};

const LevelMenuCase kLevelMenuCases[] = {
    {"exitParentGoesUpOneLevel", "Exit Parent", "second", {"second", "Root effect"}},
    {"exitAllGoesToTheRoot", "Exit All", "Root effect", {"Root effect"}},
};

TEST_P(LevelMenuItems, leaveTheLevel) {
  const LevelMenuCase& c = GetParam();
  // Below the root's three tracks: no menu.
  const kesh::Rectangle& panel = timeline().getTracks().back()->getParent()->getGlobalArea();
  const float lastTrackBottom = timeline().getTracks().back()->getGlobalArea().position.y;
  ASSERT_GT(lastTrackBottom - panel.position.y, 8.f) << "no empty area below the tracks";
  const kesh::Vector2 empty(panel.position.x + panel.size.x / 2, (panel.position.y + lastTrackBottom) / 2);
  moveTo(empty);
  button(true, 3);
  EXPECT_FALSE(activeMenu());
  EXPECT_FALSE(timeline().getLevelMenu().isVisible());
  button(false, 3);

  timeline().setParent(effect("inner"));
  chooseFromContextMenu(empty, c.item);
  EXPECT_EQ(timeline().getParent()->getName(), c.parent);
  EXPECT_EQ(pathItems(), c.path);
  EXPECT_EQ(editor().getPathPopup()->getSelection(), 0u);
}

INSTANTIATE_TEST_SUITE_P(, LevelMenuItems, ::testing::ValuesIn(kLevelMenuCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain click on the path popup opens its menu over the popup, and the
// release lands on an item: it must choose nothing. A choice takes a
// release after a move, a second click, or Enter.
struct PathChoice {
  const char* name;
  bool plainClickFirst;
  std::function<void(EditorMenus&, tovel::UI::Menu&)> choose;
  const char* parent;
};

class PathPopupChoices : public EditorMenus, public ::testing::WithParamInterface<PathChoice> {};

const PathChoice kPathChoices[] = {
    {"secondClickOnAnItem", true,
     [](EditorMenus& t, tovel::UI::Menu& menu) { t.clickAt(EditorFixture::itemCentre(menu, "second")); }, "second"},
    {"enterOnTheHighlightedItem", true,
     [](EditorMenus& t, tovel::UI::Menu&) {
       t.type(XK_Down);
       t.type(XK_Return);
     },
     "second"},
    {"releaseAfterAMove", false,
     [](EditorMenus& t, tovel::UI::Menu& menu) {
       t.button(true);
       ASSERT_TRUE(menu.isShown());
       const kesh::Vector2 item = EditorFixture::itemCentre(menu, "Root effect");
       t.moveTo(item.x + 3, item.y);
       t.button(false);
     },
     "Root effect"},
};

TEST_P(PathPopupChoices, choose) {
  const PathChoice& c = GetParam();
  timeline().setParent(effect("inner"));
  tovel::UI::Popup& popup = *editor().getPathPopup();
  tovel::UI::Menu& menu = popup.getMenu();
  ASSERT_EQ(pathItems(), (std::vector<std::string>{"inner", "second", "Root effect"}));

  if (c.plainClickFirst) {
    clickOn(popup);
    EXPECT_TRUE(menu.isShown());
    // The menu covers the popup: the release landed on its lowest item.
    EXPECT_TRUE(menu.getGlobalArea().contains(centre(popup)));
    EXPECT_EQ(timeline().getParent()->getName(), "inner") << "a plain click only opens the menu";
  } else {
    moveTo(centre(popup));
  }
  c.choose(*this, menu);
  EXPECT_FALSE(menu.isVisible());
  EXPECT_EQ(timeline().getParent()->getName(), c.parent);
  EXPECT_EQ(pathItems().front(), c.parent);
  EXPECT_EQ(popup.getSelection(), 0u);
}

INSTANTIATE_TEST_SUITE_P(, PathPopupChoices, ::testing::ValuesIn(kPathChoices),
                         [](const auto& info) { return std::string(info.param.name); });

// Hiding the interface closes an open menu for good: keys that would have
// chosen in it do nothing during full-screen playback.
struct HiddenMenu {
  const char* name;
  bool pathPopup;  // else the effect menu of "second"
  bool byMaali;    // else Tab
};

class MenusCloseWithTheInterface : public EditorMenus, public ::testing::WithParamInterface<HiddenMenu> {};

const HiddenMenu kHiddenMenus[] = {
    {"effectMenuByTab", false, false},
    {"effectMenuByMaali", false, true},
    {"pathPopupByTab", true, false},
    {"pathPopupByMaali", true, true},
};

TEST_P(MenusCloseWithTheInterface, andTakeNoKeys) {
  const HiddenMenu& c = GetParam();
  timeline().setParent(effect("second"));
  tovel::UI::Menu* menu = nullptr;
  if (c.pathPopup) {
    clickOn(*editor().getPathPopup());
    menu = &editor().getPathPopup()->getMenu();
  } else {
    moveTo(onBar(effect("inner")));
    button(true, 3);
    button(false, 3);
    menu = &timeline().getEffectMenu();
    EXPECT_EQ(selectedName(), "inner");
  }
  ASSERT_TRUE(menu->isShown());

  if (c.byMaali) {
    tovel::UI::Button& maali = *findButton("Maali");
    // Beside the menu, which may cover part of the button.
    const kesh::Rectangle& b = maali.getGlobalArea();
    const kesh::Rectangle& m = menu->getGlobalArea();
    kesh::Vector2 at = centre(maali);
    for (float x = b.position.x + 2; x < b.position.x + b.size.x - 2; x += 2)
      if (!m.contains(kesh::Vector2(x, at.y))) {
        at.x = x;
        break;
      }
    ASSERT_FALSE(m.contains(at));
    clickAt(at);
  } else {
    type(XK_Tab);
  }
  ASSERT_FALSE(editor().isInterfaceVisible());
  EXPECT_FALSE(menu->isVisible());

  // Enter on the first item (Delete; the current level in the popup), then
  // on the next one (the level above in the popup).
  type(XK_Return);
  type(XK_Down);
  type(XK_Return);
  for (int i = 0; i < 5; i++)
    frame();
  EXPECT_FALSE(menu->isVisible());
  EXPECT_TRUE(editor().getShow().findEffect("inner"));
  EXPECT_EQ(timeline().getParent()->getName(), "second");
  EXPECT_EQ(childNames(), (std::vector<std::string>{"inner"}));
  EXPECT_FALSE(editor().isInterfaceVisible());
}

INSTANTIATE_TEST_SUITE_P(, MenusCloseWithTheInterface, ::testing::ValuesIn(kHiddenMenus),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
