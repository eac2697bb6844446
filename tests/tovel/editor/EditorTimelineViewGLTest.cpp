// The timeline's view with real input: the name column (names, folding,
// a bar's name dragged to reorder the effects), the wheel (scrolling the
// tracks and the time, Ctrl zooming around the pointer), the splitter
// that gives the preview room, the selected bar, and the bar's menu.
// Each checks the show or the pixels afterwards.
#include "EditorFixture.h"

#include <tovel/UI/Canvas.h>
#include <tovel/UI/Scroller.h>
#include <tovel/UI/Slider.h>
#include <tovel/editor/PropertyTrack.h>
#include <tovel/editor/TimelineNames.h>
#include <tovel/editor/TrackPanel.h>
#include <tovel/show/History.h>
#include <tovel/show/Show.h>
#include <tovel/show/ShowCodec.h>

#include <kesh/Resource.h>

#include "TempDir.h"

#include <cmath>
#include <fstream>
#include <sstream>

using namespace tovel::show;
using namespace tovel::editor;
using test::editor::EditorFixture;

namespace {

// Eight bars at the top: more than the panel shows at 800 x 600. "first"
// clears to red and has a property track ("Color") at its own level, 10 s
// long, with a key at its start.
const char* kShow = R"(<show title="View">
  <effect name="first" type="Clear screen" start="0" duration="10">
    <property name="Color"><key moment="0" value="1 0 0"/></property>
  </effect>
  <effect name="second" type="Null effect" start="2" duration="4"/>
  <effect name="third" type="Null effect" start="4" duration="4"/>
  <effect name="fourth" type="Null effect" start="6" duration="4"/>
  <effect name="fifth" type="Null effect" start="8" duration="4"/>
  <effect name="sixth" type="Null effect" start="10" duration="4"/>
  <effect name="seventh" type="Null effect" start="12" duration="4"/>
  <effect name="eighth" type="Null effect" start="14" duration="40"/>
</show>)";

class EditorTimelineView : public EditorFixture {
protected:
  void SetUp() override {
    EditorFixture::SetUp();
    dir.write("view.show", kShow);
    kesh::Resource<Show>::addSearchPath(kesh::Path(dir.path()));
    ASSERT_TRUE(createEditor("view"));
    showInterface();
    context->getWheelTurnedSignal().connectFunction([this](int) { ++wheelEvents; }, this);
  }

  Effect& effect(const std::string& name) {
    Effect* e = editor().getShow().findEffect(name);
    EXPECT_TRUE(e) << name;
    return *e;
  }
  TimelineNames& names() { return timeline().getNames(); }
  // The middle of a track's name, right of its fold triangle.
  kesh::Vector2 nameOf(const tovel::UI::Widget& track) {
    const kesh::Rectangle& n = names().getGlobalArea();
    return kesh::Vector2(n.position.x + n.size.x / 2, centre(track).y);
  }
  kesh::Vector2 foldBoxOf(const tovel::UI::Widget& track) {
    return kesh::Vector2(names().getGlobalArea().position.x + tovel::UI::Widget::getEm() / 2, centre(track).y);
  }
  // Notches of the wheel at the pointer: forward (away from the user) for
  // negative counts.
  void wheel(int notches) {
    for (int i = 0; i < std::abs(notches); i++) {
      const int before = wheelEvents;
      test::gl::fakeButton(notches < 0 ? 4 : 5, true);
      test::gl::fakeButton(notches < 0 ? 4 : 5, false);
      ASSERT_TRUE(frameUntil([&] { return wheelEvents > before; }));
    }
  }
  tovel::UI::Scroller& trackScroller() { return timeline().getPanel().getScroller(); }
  float xOf(double levelTime) { return timeline().getShowTimeX(levelTime + timeline().getLevelStart()); }
  // What the window shows at a widget point, as 0xRRGGBB.
  unsigned long pixelAt(float x, float y) {
    frame();
    return test::gl::windowPixel(tovel::GL::Ovik::getNativeWindow(), int(x),
                                 int(test::editor::kHeight) - 1 - int(y));
  }
  std::string saved() {
    EXPECT_TRUE(editor().saveShow());
    std::ifstream in(editor().getSavePath().asString());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  test::TempDir dir;
  int wheelEvents = 0;
};

// Each track's name stands in the column at the track's height, the
// selected effect's highlighted; the keys' tracks no longer carry their
// names under the keys.
TEST_F(EditorTimelineView, theNameColumnStandsBesideTheTracks) {
  const kesh::Rectangle& column = names().getGlobalArea();
  const kesh::Rectangle& panel = timeline().getPanel().getGlobalArea();
  EXPECT_LE(column.position.x + column.size.x, panel.position.x) << "left of the tracks";
  EXPECT_GE(column.size.x, 6 * tovel::UI::Widget::getEm());
  for (tovel::UI::Widget* track : timeline().getTracks()) {
    const kesh::Vector2 at = nameOf(*track);
    if (at.y < panel.position.y || at.y >= panel.position.y + panel.size.y)
      continue;
    EXPECT_EQ(names().findTrack(at.y), track) << Timeline::getTrackName(*track);
  }
  tovel::editor::EffectTrack& second = *trackOf(effect("second"));
  const unsigned long before = pixelAt(nameOf(second).x + 30, nameOf(second).y + 5);
  clickAt(nameOf(second));
  EXPECT_EQ(timeline().getSelectedEffect(), &effect("second")) << "a click on a name selects its effect";
  EXPECT_FALSE(activeMenu()) << "without the bar's menu";
  EXPECT_NE(pixelAt(nameOf(second).x + 30, nameOf(second).y + 5), before) << "the selected name is highlighted";
  screenshot("timeline-names");
  // A bar out of view comes into it when its name is clicked.
  timeline().setZoom(4.f);
  tovel::editor::EffectTrack& eighth = *trackOf(effect("eighth"));
  timeline().getPanel().showTrack(eighth);
  ASSERT_GT(timeline().getShowTimeX(14.0), timeline().getPanel().getGlobalArea().position.x +
                                               timeline().getPanel().getGlobalArea().size.x);
  clickAt(nameOf(eighth));
  EXPECT_EQ(timeline().getSelectedEffect(), &effect("eighth"));
  EXPECT_NEAR(timeline().getShowTimeX(14.0),
              timeline().getPanel().getGlobalArea().position.x + tovel::UI::Widget::getEm(), 1.0);
  timeline().setZoom(1.f);
  timeline().setViewStart(0.0);

  timeline().setParent(effect("first"));
  auto* color = dynamic_cast<PropertyTrack*>(timeline().getTracks().front());
  ASSERT_TRUE(color);
  EXPECT_EQ(Timeline::getTrackName(*color), "Color");
  EXPECT_EQ(names().findTrack(nameOf(*color).y), color);
  // The well under the keys is one colour along its middle where the name
  // used to be written, past the key at its start.
  const kesh::Rectangle& a = color->getGlobalArea();
  const float em = tovel::UI::Widget::getEm();
  const unsigned long well = pixelAt(a.position.x + em, a.position.y + a.size.y / 2);
  for (float x = a.position.x + em; x < a.position.x + 60; x += 1)
    ASSERT_EQ(pixelAt(x, a.position.y + a.size.y / 2), well) << x;
  screenshot("timeline-names-level");
}

// The selected bar is filled with the selection colour and edged in white,
// unlike the bars beside it.
TEST_F(EditorTimelineView, theSelectedBarStandsOut) {
  // Below the names written in the bars, above the white edge.
  auto at = [&](const char* name) {
    return kesh::Vector2(onBar(effect(name), 0.2f).x, trackOf(effect(name))->getGlobalArea().position.y + 5);
  };
  const unsigned long plain = pixelAt(at("third").x, at("third").y);
  ASSERT_EQ(plain, pixelAt(at("fourth").x, at("fourth").y)) << "two bars alike";
  clickAt(nameOf(*trackOf(effect("third"))));
  ASSERT_EQ(timeline().getSelectedEffect(), &effect("third"));
  EXPECT_NE(pixelAt(at("third").x, at("third").y), plain);
  const kesh::Rectangle& a = trackOf(effect("third"))->getGlobalArea();
  EXPECT_EQ(pixelAt(at("third").x, a.position.y + 2), 0xffffffUL) << "the white edge";
  EXPECT_EQ(pixelAt(at("fourth").x, at("fourth").y), plain);
}

// Plain wheel over the tracks scrolls them a track a notch; over the
// ruler, or with Shift, it scrolls in time; forward goes up and back.
TEST_F(EditorTimelineView, theWheelScrollsTheTracksAndTheTime) {
  tovel::UI::Scroller& bar = trackScroller();
  ASSERT_TRUE(bar.isShown()) << "eight bars do not fit";
  ASSERT_EQ(bar.getValue(), 0.f);
  tovel::UI::Widget* top = names().findTrack(centre(timeline().getPanel()).y);
  const float em = tovel::UI::Widget::getEm();
  moveTo(centre(timeline().getPanel()));
  wheel(2);
  EXPECT_EQ(bar.getValue(), 4 * em);
  EXPECT_NE(names().findTrack(centre(timeline().getPanel()).y), top) << "the tracks moved under the pointer";
  moveTo(nameOf(*names().findTrack(centre(timeline().getPanel()).y)));
  wheel(-1);
  EXPECT_EQ(bar.getValue(), 2 * em) << "over the names too";
  wheel(-5);
  EXPECT_EQ(bar.getValue(), 0.f);
  EXPECT_EQ(timeline().getViewStart(), 0.0) << "the time stayed";

  moveTo(centre(*timeline().getRuler()));
  const double step = 3.0 * em / timeline().getScale();
  wheel(2);
  EXPECT_NEAR(timeline().getViewStart(), 2 * step, 1e-4);
  moveTo(centre(timeline().getPanel()));
  holdShift(true);
  wheel(-1);
  holdShift(false);
  EXPECT_NEAR(timeline().getViewStart(), step, 1e-4);
  EXPECT_EQ(bar.getValue(), 0.f);
  // The bars follow: a bar's start is where the ruler says.
  const kesh::Vector2 bar4 = onBar(effect("fourth"), 0.f);
  EXPECT_NEAR(bar4.x, timeline().getShowTimeX(6.0), 0.5);
}

// Ctrl and the wheel zoom around the pointer: the time under it stays
// under it, the slider follows within its range, and the zoom stops at
// the timeline's limits, beyond the slider's.
TEST_F(EditorTimelineView, ctrlAndTheWheelZoomAroundThePointer) {
  auto* slider = find<tovel::UI::Slider>(*editor().getBook());
  ASSERT_TRUE(slider);
  const kesh::Vector2 at(xOf(9.0), centre(timeline().getPanel()).y);
  moveTo(at);
  // The level time at the pixel the pointer is on.
  auto timeUnder = [&] {
    const float left = timeline().getRuler()->getGlobalArea().position.x;
    return timeline().getViewStart() + (float(int(at.x)) - left) / timeline().getScale();
  };
  const double under = timeUnder();
  holdControl(true);
  wheel(-3);
  holdControl(false);
  EXPECT_NEAR(timeline().getZoom(), std::pow(1.25f, 3.f), 1e-4);
  EXPECT_EQ(slider->getValue(), timeline().getZoom());
  EXPECT_GT(timeline().getViewStart(), 0.0);
  EXPECT_NEAR(timeUnder(), under, 1e-3);
  EXPECT_EQ(trackScroller().getValue(), 0.f) << "no scrolling with Ctrl";
  holdControl(true);
  wheel(-25);
  EXPECT_EQ(timeline().getZoom(), Timeline::MAX_ZOOM);
  EXPECT_EQ(slider->getValue(), slider->getMaxValue());
  wheel(45);
  holdControl(false);
  EXPECT_EQ(timeline().getZoom(), Timeline::MIN_ZOOM);
  EXPECT_EQ(slider->getValue(), slider->getMinValue());
}

// A bar's name dragged below another's moves its effect there among its
// siblings: one step of the history, kept by the saved file.
TEST_F(EditorTimelineView, draggingANameReordersTheEffects) {
  const std::vector<std::string> start = childNames();
  ASSERT_EQ(start[0], "first");
  const std::size_t undos = editor().getHistory().getUndoCount();
  drag(nameOf(*trackOf(effect("first"))), nameOf(*trackOf(effect("third"))) + kesh::Vector2(0, -4), 6);
  EXPECT_EQ(childNames(), (std::vector<std::string>{"second", "third", "first", "fourth", "fifth", "sixth",
                                                    "seventh", "eighth"}));
  EXPECT_EQ(editor().getHistory().getUndoCount(), undos + 1);
  EXPECT_EQ(timeline().getSelectedEffect(), &effect("first"));
  // The tracks follow the new order.
  EXPECT_EQ(Timeline::getTrackName(*timeline().getTracks()[2]), "first");
  const std::string file = saved();
  EXPECT_LT(file.find("name=\"third\""), file.find("name=\"first\""));

  // Up, above the top bar.
  drag(nameOf(*trackOf(effect("third"))), nameOf(*trackOf(effect("second"))) + kesh::Vector2(0, 6), 6);
  EXPECT_EQ(childNames()[0], "third");
  // A drop on its own place changes nothing.
  const std::size_t now = editor().getHistory().getUndoCount();
  drag(nameOf(*trackOf(effect("fourth"))), nameOf(*trackOf(effect("fourth"))) + kesh::Vector2(0, 3), 2);
  EXPECT_EQ(editor().getHistory().getUndoCount(), now);

  control(XK_z);
  control(XK_z);
  EXPECT_EQ(childNames(), start);
  control(XK_z, true);
  EXPECT_EQ(childNames()[2], "first");
}

// The triangle folds a track to half its height and back; the tracks
// below move up, and the fold lasts through a change of level.
TEST_F(EditorTimelineView, aTrackFoldsAndUnfolds) {
  tovel::editor::EffectTrack& second = *trackOf(effect("second"));
  const float em = tovel::UI::Widget::getEm();
  ASSERT_EQ(second.getArea().size.y, 2 * em);
  const float thirdTop = trackOf(effect("third"))->getGlobalArea().position.y;
  clickAt(foldBoxOf(second));
  EXPECT_TRUE(timeline().isFolded(second));
  EXPECT_EQ(second.getArea().size.y, em);
  EXPECT_EQ(trackOf(effect("third"))->getGlobalArea().position.y, thirdTop + em);
  EXPECT_EQ(timeline().getSelectedEffect(), nullptr) << "folding selects nothing";
  screenshot("timeline-folded");
  timeline().setParent(effect("first"));
  timeline().setParent(*effect("first").getParent());
  EXPECT_EQ(trackOf(effect("second"))->getArea().size.y, em);
  clickAt(foldBoxOf(*trackOf(effect("second"))));
  EXPECT_EQ(trackOf(effect("second"))->getArea().size.y, 2 * em);
}

// The splitter gives the preview the room it is dragged to, and takes it
// from the timeline; the preview keeps the window's shape; the share
// stays when the window is made larger.
TEST_F(EditorTimelineView, theSplitterGrowsThePreview) {
  tovel::UI::Canvas& preview = *editor().getPreview();
  tovel::UI::Widget& splitter = *editor().getSplitter();
  const kesh::Rectangle before = preview.getGlobalArea();
  const float timelineBefore = timeline().getGlobalArea().size.y;
  const float aspect = float(test::editor::kWidth) / float(test::editor::kHeight);
  EXPECT_NEAR(before.size.x / before.size.y, aspect, 0.02);
  const kesh::Vector2 grip = centre(splitter);
  drag(grip, grip - kesh::Vector2(0, 80), 4);
  const kesh::Rectangle after = preview.getGlobalArea();
  EXPECT_NEAR(after.size.y, before.size.y + 80, 2);
  EXPECT_NEAR(after.size.x / after.size.y, aspect, 0.02);
  EXPECT_NEAR(timeline().getGlobalArea().size.y, timelineBefore - 80, 2);
  // The preview shows the show in all of its new area: its bottom rows are
  // drawn by the show ("first" clears to red), not the page.
  editor().setTime(1.0);
  EXPECT_EQ(pixelAt(after.position.x + after.size.x / 2, after.position.y + 2), 0xff0000UL);
  EXPECT_EQ(pixelAt(after.position.x + 2, after.position.y + after.size.y - 3), 0xff0000UL);
  screenshot("timeline-splitter");

  // Far down: the timeline keeps some room.
  drag(centre(splitter), kesh::Vector2(grip.x, 1), 4);
  EXPECT_GE(timeline().getGlobalArea().size.y, 2 * tovel::UI::Widget::getEm());
  EXPECT_GT(preview.getGlobalArea().size.y, after.size.y);
}

// The bar's menu opens on Enter, the harmless item: Enter at once does
// not delete the effect; Delete is the last item.
TEST_F(EditorTimelineView, theBarMenuDoesNotOfferDeleteFirst) {
  moveTo(onBar(effect("second")));
  button(true, 3);
  button(false, 3);
  tovel::UI::Menu* menu = activeMenu();
  ASSERT_TRUE(menu && menu->isShown());
  ASSERT_GT(menu->getItemCount(), 2u);
  EXPECT_EQ(menu->getItem(unsigned(menu->getSelection()))->asString(), "Enter");
  EXPECT_EQ(menu->getItem(menu->getItemCount() - 1)->asString(), "Delete");
  type(XK_Return);
  EXPECT_TRUE(editor().getShow().findEffect("second")) << "not deleted";
  EXPECT_EQ(timeline().getParent(), &effect("second")) << "entered";
}

}  // namespace
