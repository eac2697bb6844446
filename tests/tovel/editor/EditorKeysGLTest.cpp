// Keys and time in the editor with real input: a key's interpolation mode
// from its menu and from the I key, the curve a property track draws,
// moving between keys with "," and ".", and seeking by typing a time.
// Each checks the show or the clock afterwards.
#include "KeyTrackFixture.h"

#include <tovel/UI/Canvas.h>
#include <tovel/UI/Entry.h>
#include <tovel/UI/Label.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/Property.h>
#include <tovel/show/Show.h>
#include <tovel/editor/PropertyTrack.h>


#include "XInput.h"

#include <cmath>

using namespace tovel::show;
using namespace tovel::editor;
using test::editor::KeyTrackFixture;

namespace {

// "fade" starts at 1 s, so its level time is show time - 1. Its Alpha goes
// 0, 1, 0 at 2, 6 and 10 s of level time; its child "flash" starts at 3 s
// of that level and has colour keys at 1 and 4 s of its own time (show
// times 5 and 8).
const char* kShow = R"(<show title="Keys">
  <effect name="fade" type="Image" start="1" duration="20">
    <property name="Image"><key moment="4" value=""/></property>
    <property name="Alpha">
      <key moment="2" value="0"/>
      <key moment="6" value="1"/>
      <key moment="10" value="0"/>
    </property>
    <effect name="flash" type="Clear screen" start="3" duration="8">
      <property name="Color"><key moment="1" value="1 0 0"/><key moment="4" value="0 0 1"/></property>
    </effect>
  </effect>
</show>)";

class EditorKeys : public KeyTrackFixture {
protected:
  void SetUp() override {
    KeyTrackFixture::SetUp();
    open("keys", kShow);
  }

  PropertyKey& alphaKey(std::size_t i) { return *alpha->getKeys().at(i); }
};

// The right button on a key opens the mode menu with the key's mode
// marked; the choice changes the key, and the value follows.
TEST_F(EditorKeys, keyMenuChoosesTheMode) {
  moveTo(on("Alpha", 2));
  button(true, 3);
  tovel::UI::Menu* menu = activeMenu();
  ASSERT_EQ(menu, &timeline().getKeyMenu());
  ASSERT_TRUE(menu->isShown());
  std::vector<std::string> items;
  for (unsigned i = 0; i < menu->getItemCount(); i++)
    items.push_back(menu->getItem(i)->asString());
  EXPECT_EQ(items, (std::vector<std::string>{"Step", "Linear", "Smooth", "Ease In", "Ramp", "Ease Out", "Ease In and Out",
                                               "Bezier"}));
  moveTo(itemCentre(*menu, "Linear"));
  screenshot("editor-key-menu");
  moveTo(itemCentre(*menu, "Smooth"));
  button(false, 3);
  EXPECT_FALSE(menu->isVisible());
  EXPECT_EQ(alphaKey(0).getInterpolation(), Interpolation::SMOOTH);
  EXPECT_EQ(alphaKey(1).getInterpolation(), Interpolation::LINEAR) << "only the key under the pointer";
  EXPECT_FLOAT_EQ(alpha->getValue(3), 0.15625f);

  // Opened again on that key, the mark (a dark square near the right end
  // of an item that is not highlighted) stands by "Smooth" alone.
  moveTo(on("Alpha", 2));
  button(true, 3);
  ASSERT_EQ(activeMenu(), &timeline().getKeyMenu());
  frame();
  const std::vector<unsigned long> pixels = test::gl::windowPixels(
      tovel::GL::Ovik::getNativeWindow(), int(test::editor::kWidth), int(test::editor::kHeight));
  auto marked = [&](const std::string& text) {
    const float em = tovel::UI::Widget::getEm();
    const kesh::Rectangle& a = menu->getGlobalArea();
    const int y = int(itemCentre(*menu, text).y);
    for (int x = int(a.position.x + a.size.x - em); x < int(a.position.x + a.size.x - em / 4); x++) {
      const unsigned long p = pixels[std::size_t(int(test::editor::kHeight) - 1 - y) * test::editor::kWidth + x];
      if ((p >> 16 & 255) + (p >> 8 & 255) + (p & 255) < 150)
        return true;
    }
    return false;
  };
  for (const char* text : {"Linear", "Smooth", "Ease In", "Ease In and Out"})
    EXPECT_EQ(marked(text), text == std::string("Smooth")) << text;
  button(false, 3);
  timeline().closeMenus();

  chooseFromContextMenu(on("Alpha", 6), "Ease In and Out");
  EXPECT_EQ(alphaKey(1).getInterpolation(), Interpolation::EASE_IN_OUT);
  chooseFromContextMenu(on("Alpha", 2), "Step");
  EXPECT_EQ(alphaKey(0).getInterpolation(), Interpolation::STEP);
  EXPECT_EQ(alpha->getValue(5.9), 0.f);
  // Each choice is a step of the history.
  control(XK_z);
  EXPECT_EQ(alphaKey(0).getInterpolation(), Interpolation::SMOOTH);
  control(XK_z);
  EXPECT_EQ(alphaKey(1).getInterpolation(), Interpolation::LINEAR);
  control(XK_y);
  EXPECT_EQ(alphaKey(1).getInterpolation(), Interpolation::EASE_IN_OUT);
  EXPECT_EQ(alphaKey(0).getInterpolation(), Interpolation::SMOOTH);

  // A texture key has no modes: no menu. Nor has empty track space.
  for (const kesh::Vector2& at : {on("Image", 4), on("Alpha", 4)}) {
    moveTo(at);
    button(true, 3);
    EXPECT_FALSE(timeline().getKeyMenu().isVisible());
    button(false, 3);
  }
  EXPECT_EQ(fade->findProperty("Image")->getKeys()[0]->getInterpolation(), Interpolation::STEP);
}

// E cycles the mode of the key under the pointer, else of the key pressed
// last on the track; after Bezier comes step.
TEST_F(EditorKeys, eCyclesTheMode) {
  clickAt(on("Alpha", 6));
  ASSERT_EQ(alpha->getKeys().size(), 3u) << "a click makes no key";
  type(XK_e);
  EXPECT_EQ(alphaKey(1).getInterpolation(), Interpolation::SMOOTH);

  moveTo(on("Alpha", 4));  // no key here: the one pressed last
  type(XK_e);
  EXPECT_EQ(alphaKey(1).getInterpolation(), Interpolation::EASE_IN);

  moveTo(on("Alpha", 10));  // hovered wins
  for (Interpolation expected :
       {Interpolation::SMOOTH, Interpolation::EASE_IN, Interpolation::RAMP, Interpolation::EASE_OUT,
        Interpolation::EASE_IN_OUT, Interpolation::BEZIER, Interpolation::STEP, Interpolation::LINEAR}) {
    type(XK_e);
    EXPECT_EQ(alphaKey(2).getInterpolation(), expected);
  }
  EXPECT_EQ(alphaKey(1).getInterpolation(), Interpolation::EASE_IN);
  EXPECT_EQ(alphaKey(0).getInterpolation(), Interpolation::LINEAR);

  // Texture keys stay step.
  clickAt(on("Image", 4));
  type(XK_e);
  EXPECT_EQ(fade->findProperty("Image")->getKeys()[0]->getInterpolation(), Interpolation::STEP);
  // With the Image track holding the keyboard, a key hovered on another
  // track is the one that changes.
  moveTo(on("Alpha", 2));
  type(XK_e);
  EXPECT_EQ(alphaKey(0).getInterpolation(), Interpolation::SMOOTH);
  EXPECT_EQ(fade->findProperty("Image")->getKeys()[0]->getInterpolation(), Interpolation::STEP);
}

// "," and "." seek to the keys of the property track clicked last, in show
// time; after a bar is clicked, to the keys of that bar's effect.
TEST_F(EditorKeys, commaAndPeriodMoveBetweenKeys) {
  ASSERT_EQ(editor().getTime(), 0.0);
  clickAt(on("Alpha", 0.5));
  ASSERT_EQ(timeline().getKeyTrack(), &track("Alpha"));
  const double levelStart = 1.0;
  for (double expected : {2.0, 6.0, 10.0, 10.0}) {
    type(XK_period);
    EXPECT_DOUBLE_EQ(editor().getTime(), levelStart + expected);
  }
  type(XK_comma);
  EXPECT_DOUBLE_EQ(editor().getTime(), levelStart + 6.0);

  // The bar of "flash": its keys at show times 5 and 8.
  clickAt(onBar(*editor().getShow().findEffect("flash"), 0.5f));
  EXPECT_EQ(timeline().getKeyTrack(), nullptr);
  type(XK_period);
  EXPECT_DOUBLE_EQ(editor().getTime(), 8.0);
  type(XK_comma);
  EXPECT_DOUBLE_EQ(editor().getTime(), 5.0);
  type(XK_comma);
  EXPECT_DOUBLE_EQ(editor().getTime(), 5.0) << "no earlier key: the clock stays";

  // The preview takes them too.
  clickOn(*editor().getPreview());
  type(XK_period);
  EXPECT_DOUBLE_EQ(editor().getTime(), 8.0);
  frame();
  EXPECT_DOUBLE_EQ(editor().getTime(), 8.0) << "the paused clock was moved";
}

// A click on the time display shows the time alone for editing, selected,
// so that what is typed replaces it; Enter seeks to what was typed. A text
// that is no time leaves the clock and says why in the status line.
TEST_F(EditorKeys, typingATimeSeeks) {
  tovel::UI::Entry& entry = *editor().getTimeEntry();
  editor().setTime(2.5);
  frame();
  EXPECT_EQ(entry.getText(), "0:02.50 / 0:21.00");
  clickOn(entry);
  EXPECT_EQ(entry.getText(), "0:02.50");
  EXPECT_TRUE(entry.isAllSelected());
  auto clear = [&] {
    type(XK_End);
    while (!entry.getText().empty())
      type(XK_BackSpace);
  };
  typeText("7.25");
  EXPECT_EQ(entry.getText(), "7.25") << "typing replaced the selected time";
  type(XK_Return);
  EXPECT_DOUBLE_EQ(editor().getTime(), 7.25);
  frame();
  EXPECT_EQ(entry.getText(), "0:07.25 / 0:21.00") << "the running time again";

  clickOn(entry);
  clear();
  typeText("0");
  holdShift(true);
  type(XK_semicolon);
  holdShift(false);
  typeText("12.5");
  ASSERT_EQ(entry.getText(), "0:12.5");
  type(XK_Return);
  EXPECT_DOUBLE_EQ(editor().getTime(), 12.5);

  clickOn(entry);
  clear();
  typeText("12x");
  type(XK_Return);
  EXPECT_DOUBLE_EQ(editor().getTime(), 12.5);
  EXPECT_EQ(entry.getText(), "12x") << "kept for mending";
  frame();
  EXPECT_EQ(editor().getStatusLine()->getText(),
            "Error: Cannot seek to \"12x\": type a time as minutes:seconds or seconds, like 1:15.4");
  screenshot("editor-time-error");
}

// The curve's lowest and highest window rows in the column of a level
// time on a property track; high is -1 when the column has none of it.
void curveRows(EditorKeys& fixture, PropertyTrack& track, float x, int& low, int& high) {
  fixture.frame();
  const std::vector<unsigned long> pixels = test::gl::windowPixels(
      tovel::GL::Ovik::getNativeWindow(), int(test::editor::kWidth), int(test::editor::kHeight));
  const kesh::Rectangle& area = track.getGlobalArea();
  low = 1 << 20;
  high = -1;
  for (int y = int(area.position.y); y < int(area.position.y + area.size.y); y++) {
    const unsigned long p = pixels[std::size_t(int(test::editor::kHeight) - 1 - y) * test::editor::kWidth + int(x)];
    const int r = int(p >> 16 & 255), g = int(p >> 8 & 255), b = int(p & 255);
    if (b > 150 && r < 90 && g < 110) {
      low = std::min(low, y);
      high = std::max(high, y);
    }
  }
}

// The Alpha track draws its value as a curve between the lowest key (0)
// at the bottom and the highest (1) at the top: a quarter of the way from
// the first key to the second, the curve stands as high as the mode says.
// A colour track draws the share of the way from key to key alike.
TEST_F(EditorKeys, trackDrawsTheCurveOfEachMode) {
  // The share of the way at a quarter and at three quarters of the time.
  struct Case {
    Interpolation mode;
    float quarter, threeQuarters;
  } cases[] = {{Interpolation::STEP, 0.f, 0.f},           {Interpolation::LINEAR, 0.25f, 0.75f},
               {Interpolation::SMOOTH, 0.156f, 0.844f},   {Interpolation::EASE_IN, 0.016f, 0.422f},
               {Interpolation::EASE_OUT, 0.578f, 0.984f}, {Interpolation::EASE_IN_OUT, 0.0625f, 0.9375f}};
  // Zoomed in so that the columns fall well inside the way between keys.
  timeline().setZoom(4.f);
  for (const char* level : {"fade", "flash"}) {
    timeline().setParent(*editor().getShow().findEffect(level));
    Property& property = *timeline().getParent()->getProperties().back();
    PropertyTrack& shown = track(property.getName());
    const double from = property.getKeys()[0]->getTime(), to = property.getKeys()[1]->getTime();
    const float em = tovel::UI::Widget::getEm();
    const kesh::Rectangle& area = shown.getGlobalArea();
    const float margin = em / 5.f, bottom = area.position.y + margin, height = area.size.y - 2 * margin;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(level) + " " + getInterpolationName(c.mode));
      ASSERT_TRUE(timeline().setKeyInterpolation(*property.getKeys()[0], c.mode));
      for (auto [fraction, share] : {std::pair{0.25, c.quarter}, std::pair{0.75, c.threeQuarters}}) {
        int low = 0, high = 0;
        curveRows(*this, shown, on(property.getName(), from + (to - from) * fraction).x, low, high);
        ASSERT_GE(high, 0) << "no curve in the column at " << fraction;
        const float expected = bottom + height * share;
        // A line one pixel wide crossing the column.
        EXPECT_LE(float(low), expected + 1.f) << fraction;
        EXPECT_GE(float(high), expected - 1.f) << fraction;
        EXPECT_LE(high - low, 3) << fraction;
      }
      if (c.mode == Interpolation::EASE_OUT)
        screenshot(std::string("editor-curve-") + level);
    }
  }
}

}  // namespace
