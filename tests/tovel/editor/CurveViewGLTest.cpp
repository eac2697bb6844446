// The graph view with real input: opening it from a track, dragging a key
// in value and a tangent handle, undo and redo of both, zooming with the
// wheel. Each checks the show afterwards.
#include "KeyTrackFixture.h"

#include <tovel/UI/Menu.h>
#include <tovel/editor/CurveView.h>
#include <tovel/show/EditCommands.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/History.h>
#include <tovel/show/Property.h>

#include "XInput.h"

#include <cmath>

using namespace tovel::show;
using namespace tovel::editor;
using test::editor::KeyTrackFixture;

namespace {

// "fade"'s Alpha goes 0, 1, 0 at 2, 6 and 10 s of its own time.
const char* kShow = R"(<show title="Curves">
  <effect name="fade" type="Image" start="1" duration="12">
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

class CurveViewTest : public KeyTrackFixture {
protected:
  void SetUp() override {
    KeyTrackFixture::SetUp();
    open("curves", kShow);
    // A click on the Alpha track (no key there) makes it the track G opens.
    clickAt(on("Alpha", 4));
    type(XK_g);
    ASSERT_TRUE(view().isOpen());
  }

  CurveView& view() { return *editor().getCurveView(); }
  PropertyKey& alphaKey(std::size_t i) { return *alpha->getKeys().at(i); }
  kesh::Vector2 keyAt(std::size_t i) {
    return view().toWindow(alpha->getKeyTime(i), alpha->getKeyComponent(i, 0));
  }
  // A drag with the pointer's steps, the Shift key held throughout when
  // asked.
  void dragWith(const kesh::Vector2& from, const kesh::Vector2& to, bool shift) {
    if (shift)
      holdShift(true);
    drag(from, to);
    if (shift)
      holdShift(false);
  }
};

// G opens the effect of the track clicked last, that track on top, over
// the timeline; the keys and the curve are drawn where the view says; G
// again closes it.
TEST_F(CurveViewTest, opensOverTheTimelineFromTheTrackClickedLast) {
  EXPECT_EQ(view().getEffect(), fade);
  ASSERT_FALSE(view().getCurves().empty());
  EXPECT_EQ(view().getCurves().back(), alpha) << "the track clicked last is drawn last";
  EXPECT_EQ(view().getArea(), timeline().getGlobalArea());
  // Framed whole: every key inside the plot.
  const kesh::Rectangle plot = view().getPlotArea();
  for (std::size_t i = 0; i < alpha->getKeyCount(); i++)
    EXPECT_TRUE(plot.contains(keyAt(i))) << i;
  // The key at 6 s, in its curve's colour, where the view puts it; the
  // plot's background well in between.
  frame();
  const auto pixels = test::gl::windowPixels(tovel::GL::Ovik::getNativeWindow(), int(test::editor::kWidth),
                                             int(test::editor::kHeight));
  auto at = [&](const kesh::Vector2& p) {
    return pixels[std::size_t(int(test::editor::kHeight) - 1 - int(p.y)) * test::editor::kWidth + int(p.x)];
  };
  auto bright = [](unsigned long p) { return (p >> 16 & 255) + (p >> 8 & 255) + (p & 255); };
  const unsigned long key = at(keyAt(1));
  EXPECT_GT(bright(key), 300u) << std::hex << key;
  const kesh::Vector2 empty = view().toWindow(6.0, 0.5f);
  EXPECT_LT(bright(at(kesh::Vector2(empty.x + 7.f, empty.y))), 300u);
  screenshot("curve-view");

  type(XK_g);
  EXPECT_FALSE(view().isOpen());
  EXPECT_FALSE(view().isVisible());
  EXPECT_TRUE(timeline().isVisible()) << "the timeline is back";
  // Escape closes it too, and the editor stays.
  type(XK_g);
  ASSERT_TRUE(view().isOpen());
  EXPECT_FALSE(timeline().isVisible()) << "covered, so not drawn";
  type(XK_Escape);
  EXPECT_FALSE(view().isOpen());
  frame();
  EXPECT_TRUE(editor().isInterfaceVisible());
  // Another page of the editor closes it: it must not stand over that page.
  type(XK_g);
  ASSERT_TRUE(view().isOpen());
  openPage("Show Editor");
  EXPECT_FALSE(view().isOpen());
  openPage("Timeline Editor");
  EXPECT_TRUE(static_cast<tovel::UI::Widget&>(timeline()).isShown());
}

// Shift keeps the drag to the value axis; the key's value follows the
// pointer, its time stays. One step: undo brings the value back, redo the
// dragged one.
TEST_F(CurveViewTest, draggingAKeyInValueIsOneStep) {
  const std::size_t steps = editor().getHistory().getUndoCount();
  const kesh::Vector2 from = keyAt(1);
  const kesh::Vector2 to(from.x + 3.f, from.y - view().getPlotArea().size.y * 0.5f / (view().getValueTo() - view().getValueFrom()));
  dragWith(from, to, true);
  EXPECT_EQ(alphaKey(1).getTime(), 6.0) << "Shift: time untouched";
  const float dragged = alpha->getKeyComponent(1, 0);
  EXPECT_NEAR(dragged, 0.5f, 0.02f);
  EXPECT_FLOAT_EQ(alpha->getValue(6), dragged) << "the show plays the new value";
  EXPECT_EQ(editor().getHistory().getUndoCount(), steps + 1);

  control(XK_z);
  EXPECT_EQ(alpha->getKeyComponent(1, 0), 1.f);
  EXPECT_EQ(alphaKey(1).getTime(), 6.0);
  control(XK_y);
  EXPECT_EQ(alpha->getKeyComponent(1, 0), dragged);

  // Without Shift the key moves in time as well, snapped to the grid.
  const kesh::Vector2 key = keyAt(1);
  dragWith(key, kesh::Vector2(key.x + 37.f, key.y + 5.f), false);
  const double time = alphaKey(1).getTime();
  EXPECT_GT(time, 6.0);
  const double pixel = (view().getTimeTo() - view().getTimeFrom()) / view().getPlotArea().size.x;
  EXPECT_NEAR(time, 6.0 + 37.0 * pixel, 0.5 * 37.0 * pixel);
  const double step = view().getSnapStep();
  EXPECT_LT(std::abs(time / step - std::round(time / step)), 1e-6) << time << " on a grid of " << step;
}

// Dragging the out handle of the peak (automatic, flat) makes the key
// aligned with the slope the pointer gives, both sides alike, and the
// segment Bezier; one undo takes all of that back, redo brings it.
TEST_F(CurveViewTest, draggingATangentHandleAlignsAndUndoesWithTheDrag) {
  clickAt(keyAt(1));
  ASSERT_EQ(view().getSelectedKey(), &alphaKey(1));
  EXPECT_EQ(timeline().getSelectedKeys(), std::vector<PropertyKey*>{&alphaKey(1)}) << "the timeline's selection";
  kesh::Vector2 handle;
  ASSERT_TRUE(view().getHandlePosition(0, true, handle));
  EXPECT_NEAR(handle.x, view().toWindow(6.0 + 4.0 / 3.0, 1.f).x, 0.5f) << "a third of the way";
  EXPECT_NEAR(handle.y, keyAt(1).y, 0.5f) << "flat at a peak";
  const float valueDrop = 0.4f;
  const float pixelsPerValue = view().getPlotArea().size.y / (view().getValueTo() - view().getValueFrom());
  const kesh::Vector2 to(handle.x, handle.y - valueDrop * pixelsPerValue);
  const std::size_t steps = editor().getHistory().getUndoCount();
  drag(handle, to);
  EXPECT_EQ(editor().getHistory().getUndoCount(), steps + 1);

  const KeyTangents tangents = alpha->getKeyTangents(1);
  EXPECT_EQ(tangents.mode, TangentMode::ALIGNED);
  const double expected = -valueDrop / (4.0 / 3.0);
  EXPECT_NEAR(tangents.out[0], expected, 0.03);
  EXPECT_EQ(tangents.in[0], tangents.out[0]) << "aligned: the other handle moved with it";
  EXPECT_EQ(alphaKey(1).getInterpolation(), Interpolation::BEZIER);
  EXPECT_EQ(alphaKey(1).getTime(), 6.0);
  EXPECT_EQ(alpha->getKeyComponent(1, 0), 1.f);
  // The show plays the Bezier: at 8 s the cubic from 1 leaving at the
  // slope to 0 arriving flat (the last key).
  const double m = tangents.out[0];
  const double s = 0.5, h = 4.0;
  const double cubic = (2 * s * s * s - 3 * s * s + 1) * 1.0 + (s * s * s - 2 * s * s + s) * h * m;
  EXPECT_NEAR(alpha->getValue(8), cubic, 1e-5);
  const float bezier = alpha->getValue(8);

  control(XK_z);
  EXPECT_EQ(alpha->getKeyTangents(1), KeyTangents());
  EXPECT_EQ(alphaKey(1).getInterpolation(), Interpolation::LINEAR);
  EXPECT_FLOAT_EQ(alpha->getValue(8), 0.5f);
  control(XK_y);
  EXPECT_EQ(alpha->getKeyTangents(1), tangents);
  EXPECT_EQ(alphaKey(1).getInterpolation(), Interpolation::BEZIER);
  EXPECT_EQ(alpha->getValue(8), bezier);
}

// A key selected on the timeline is the view's selected key when it opens.
TEST_F(CurveViewTest, opensWithTheTimelinesSelectedKey) {
  type(XK_g);
  ASSERT_FALSE(view().isOpen());
  clickAt(on("Alpha", 6));
  ASSERT_EQ(timeline().getSelectedKeys(), std::vector<PropertyKey*>{&alphaKey(1)});
  type(XK_g);
  ASSERT_TRUE(view().isOpen());
  EXPECT_EQ(view().getSelectedKey(), &alphaKey(1));
}

// The menu's tangent modes apply to the selected key; Free lets the
// handles part.
TEST_F(CurveViewTest, theMenuSetsTheTangentMode) {
  clickAt(keyAt(1));
  chooseFromContextMenu(keyAt(1), "Free");
  EXPECT_EQ(alpha->getKeyTangents(1).mode, TangentMode::FREE);
  kesh::Vector2 handle;
  ASSERT_TRUE(view().getHandlePosition(0, false, handle));
  const float pixelsPerValue = view().getPlotArea().size.y / (view().getValueTo() - view().getValueFrom());
  drag(handle, kesh::Vector2(handle.x, handle.y - 0.3f * pixelsPerValue));
  const KeyTangents tangents = alpha->getKeyTangents(1);
  EXPECT_EQ(tangents.mode, TangentMode::FREE);
  EXPECT_NEAR(tangents.in[0], 0.3 / (4.0 / 3.0), 0.03) << "the in side rises into the key";
  EXPECT_EQ(tangents.out[0], 0.f) << "the out side stays";
  EXPECT_EQ(alphaKey(0).getInterpolation(), Interpolation::BEZIER) << "the in handle shapes the segment before";
}

// A click on a name along the top hides its curves: its keys take no
// press; a second click shows them again.
TEST_F(CurveViewTest, aClickOnANameHidesAndShowsItsCurves) {
  frame();
  const kesh::Rectangle name = view().getNameArea(*alpha);
  ASSERT_GT(name.size.x, 0.f);
  clickAt(name.position.x + name.size.x / 2, name.position.y + name.size.y / 2);
  EXPECT_TRUE(view().isHidden(*alpha));
  clickAt(keyAt(1));
  EXPECT_EQ(view().getSelectedKey(), nullptr) << "a hidden key is not there to click";
  frame();
  clickAt(name.position.x + name.size.x / 2, name.position.y + name.size.y / 2);
  EXPECT_FALSE(view().isHidden(*alpha));
  clickAt(keyAt(1));
  EXPECT_EQ(view().getSelectedKey(), &alphaKey(1));
}

// The wheel zooms time around the pointer; Frame All brings every key back.
TEST_F(CurveViewTest, wheelZoomsAroundThePointerAndFrameAllFramesEverything) {
  const kesh::Vector2 at = view().toWindow(6.0, 0.5f);
  moveTo(at);
  const double under = view().timeAt(at.x);
  const double width = view().getTimeTo() - view().getTimeFrom();
  int turns = 0;
  context->getWheelTurnedSignal().connectFunction([&](int) { ++turns; }, this);
  test::gl::fakeButton(4, true);
  test::gl::fakeButton(4, false);
  ASSERT_TRUE(frameUntil([&] { return turns > 0; }));
  EXPECT_LT(view().getTimeTo() - view().getTimeFrom(), width * 0.9);
  EXPECT_NEAR(view().timeAt(at.x), under, 1e-6);
  chooseFromContextMenu(view().toWindow(3.0, 0.9f), "Frame All");
  EXPECT_NEAR(view().getTimeTo() - view().getTimeFrom(), width, 1e-9);
}

}  // namespace
