// The editor's timeline with real input: seeking on the ruler, keys on a
// property track, the start handle of a bar, the two scrollers and the
// zoom slider. Each checks the show (or the clock) afterwards.
#include "EditorFixture.h"

#include <tovel/UI/Entry.h>
#include <tovel/UI/Scroller.h>
#include <tovel/UI/Slider.h>
#include <tovel/editor/TrackPanel.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/Property.h>
#include <tovel/show/Show.h>
#include <tovel/editor/PropertyTrack.h>
#include <tovel/editor/TimelineRuler.h>

#include <kesh/Resource.h>

#include "TempDir.h"

using namespace tovel::show;
using namespace tovel::editor;
using test::editor::EditorFixture;

namespace {

// "outer" starts at 2 s and holds "inner" (a Clear screen, with the
// property "Color") 1 s later.
const char* kShow = R"(<show title="Timeline">
  <effect name="outer" type="Null effect" start="2" duration="12">
    <effect name="inner" type="Clear screen" start="1" duration="6"/>
  </effect>
  <effect name="late" type="Null effect" start="4" duration="6"/>
</show>)";

class EditorTimeline : public EditorFixture {
protected:
  void SetUp() override {
    EditorFixture::SetUp();
    dir.write("timeline.show", kShow);
    kesh::Resource<Show>::addSearchPath(kesh::Path(dir.path()));
    ASSERT_TRUE(createEditor("timeline"));
    showInterface();
  }

  Effect& effect(const std::string& name) {
    Effect* e = editor().getShow().findEffect(name);
    EXPECT_TRUE(e) << name;
    return *e;
  }
  // The window x of a level time on the ruler and the tracks.
  float xOf(double levelTime) {
    const kesh::Rectangle& a = timeline().getRuler()->getGlobalArea();
    return a.position.x + timeline().getScale() * float(levelTime - timeline().getViewStart());
  }
  // The level time a window x stands for, as the pointer lands on whole
  // pixels.
  double timeAt(float x) {
    const kesh::Rectangle& a = timeline().getRuler()->getGlobalArea();
    return (float(int(x)) - a.position.x) / timeline().getScale() + timeline().getViewStart();
  }
  float rulerY() { return centre(*timeline().getRuler()).y; }
  // A click at the right end of the zoom slider: 10 em per second.
  void zoomIn() {
    auto* zoom = find<tovel::UI::Slider>(*editor().getBook());
    ASSERT_TRUE(zoom);
    const kesh::Rectangle& a = zoom->getGlobalArea();
    clickAt(a.position.x + a.size.x - 2, a.position.y + a.size.y / 2);
    EXPECT_EQ(zoom->getValue(), 10.f);
  }
  tovel::UI::Scroller* scroller(tovel::UI::Orientation orientation) {
    return find<tovel::UI::Scroller>(
        timeline(), [&](tovel::UI::Scroller& s) { return s.getOrientation() == orientation; });
  }

  test::TempDir dir;
};

// A click on the ruler seeks to the show time under the pointer: level
// time plus where the level starts. A drag follows the pointer, on whole
// seconds with shift, and stops at level time 0 on the left.
TEST_F(EditorTimeline, rulerClickAndDragSeek) {
  ASSERT_TRUE(editor().isPaused());
  int moves = 0;
  editor().getPlayer().timeChangedSignal.connectFunction([&] { ++moves; });
  const float x = xOf(3.5);
  clickAt(x, rulerY());
  EXPECT_NEAR(editor().getTime(), timeAt(x), 1e-4);
  EXPECT_NEAR(editor().getTime(), 3.5, 0.1);
  EXPECT_EQ(moves, 1) << "a press seeks; the release does not";
  frame();
  EXPECT_NEAR(editor().getTime(), timeAt(x), 1e-4) << "the paused clock was moved";

  // One level down the ruler counts from the start of "outer" (2 s).
  timeline().setParent(effect("outer"));
  EXPECT_EQ(timeline().getLevelStart(), 2.0);
  holdShift(true);
  drag(kesh::Vector2(xOf(1), rulerY()), kesh::Vector2(xOf(5.8), rulerY()));
  EXPECT_EQ(editor().getTime(), 2.0 + 6.0);
  holdShift(false);
  drag(kesh::Vector2(xOf(5), rulerY()), kesh::Vector2(1, rulerY()));
  EXPECT_EQ(editor().getTime(), 2.0) << "left of the ruler is level time 0";
  frame();
  EXPECT_EQ(editor().getTime(), 2.0);
  EXPECT_GT(moves, 6);
}

// On a property track a drag from an empty place creates a key and moves
// it; a drag from a key moves that key; times stay within the effect.
TEST_F(EditorTimeline, propertyTrackKeysAreCreatedAndDragged) {
  timeline().setParent(effect("inner"));
  Property& color = *effect("inner").findProperty("Color");
  ASSERT_TRUE(color.getKeys().empty());
  auto* track = dynamic_cast<PropertyTrack*>(timeline().getTracks().front());
  ASSERT_TRUE(track);
  const float y = centre(*track).y;
  screenshot("editor-property-track");

  clickAt(xOf(2), y);
  EXPECT_TRUE(color.getKeys().empty()) << "a click without motion makes no key";

  holdShift(true);
  drag(kesh::Vector2(xOf(2), y), kesh::Vector2(xOf(4.2f), y));
  ASSERT_EQ(color.getKeys().size(), 1u);
  EXPECT_EQ(color.getKeys()[0]->getTime(), 4.0);

  // From the key (within half an em of it) to 1 s; then a second key at
  // 5 s, dragged past the end of the effect: it stops at 6 s.
  drag(kesh::Vector2(xOf(4) + 3, y), kesh::Vector2(xOf(1) + 3, y));
  drag(kesh::Vector2(xOf(5), y), kesh::Vector2(xOf(9), y));
  holdShift(false);
  ASSERT_EQ(color.getKeys().size(), 2u);
  EXPECT_EQ(color.getKeys()[0]->getTime(), 1.0);
  EXPECT_EQ(color.getKeys()[1]->getTime(), 6.0);

  // Beyond the effect's end a drag makes no key.
  drag(kesh::Vector2(xOf(6.8f), y), kesh::Vector2(xOf(3), y));
  ASSERT_EQ(color.getKeys().size(), 2u);
  EXPECT_EQ(color.getKeys()[0]->getTime(), 1.0);
  EXPECT_EQ(color.getKeys()[1]->getTime(), 6.0);
}

// The left handle moves the start and keeps the end; motions that would
// make the duration negative or put the start before level time 0 are
// ignored, so the start keeps its last accepted value.
TEST_F(EditorTimeline, startHandleKeepsTheEnd) {
  Effect& late = effect("late");
  const float em = tovel::UI::Widget::getEm();
  const float y = onBar(late).y;
  auto handle = [&] { return kesh::Vector2(xOf(late.getStart()) - em / 2, y); };
  holdShift(true);
  drag(handle(), handle() + kesh::Vector2(timeline().getScale(), 0), 2);
  holdShift(false);
  EXPECT_EQ(late.getStart(), 5.0);
  EXPECT_EQ(late.getDuration(), 5.0);

  drag(handle(), kesh::Vector2(xOf(14), y), 5);
  EXPECT_GT(late.getStart(), 5.0);
  EXPECT_LE(late.getStart(), 10.0);
  EXPECT_NEAR(late.getStart() + late.getDuration(), 10.0, 1e-9);

  holdShift(true);
  drag(handle(), kesh::Vector2(xOf(1) - em / 2, y), 6);
  holdShift(false);
  EXPECT_EQ(late.getStart(), 1.0);
  EXPECT_EQ(late.getDuration(), 9.0);

  // Well left of level time 0: the last motions are ignored rather than
  // clamped to 0.
  drag(handle(), kesh::Vector2(xOf(0) - 2 * em, y), 6);
  EXPECT_GT(late.getStart(), 0.0);
  EXPECT_LT(late.getStart(), 0.5);
  EXPECT_NEAR(late.getStart() + late.getDuration(), 10.0, 1e-9);
}

// Tracks beyond the panel's height are reached with its vertical
// scroller: dragged to the end, the lowest track is the last effect's.
TEST_F(EditorTimeline, trackScrollerReachesTheLastTrack) {
  for (int i = 0; i < 12; i++)
    ASSERT_TRUE(timeline().createEffect(*EffectType::find("Null effect")));
  tovel::UI::Scroller& bar = *scroller(tovel::UI::VERTICAL);
  ASSERT_TRUE(bar.isShown()) << "14 tracks do not fit";
  tovel::UI::Widget& panel = *bar.getParent();
  const kesh::Rectangle& p = panel.getGlobalArea();
  const float em = tovel::UI::Widget::getEm();
  const kesh::Vector2 lowest(p.position.x + 2 * em, p.position.y + em);
  const kesh::Vector2 handle = centre(bar);
  const kesh::Rectangle& b = bar.getGlobalArea();

  // Each new effect was scrolled into view, the last one too: back to the
  // first tracks.
  EXPECT_EQ(bar.getValue(), bar.getMaxValue());
  drag(kesh::Vector2(handle.x, b.position.y + 3), kesh::Vector2(handle.x, b.position.y + b.size.y + 50));
  EXPECT_EQ(bar.getValue(), 0.f);
  clickAt(lowest);
  Effect* before = timeline().getSelectedEffect();
  EXPECT_TRUE(!before || before->getName() != "Null effect 12");

  drag(kesh::Vector2(handle.x, bar.getGlobalArea().position.y + bar.getArea().size.y - 3),
       kesh::Vector2(handle.x, p.position.y - 50));
  EXPECT_EQ(bar.getValue(), bar.getMaxValue());
  screenshot("editor-tracks-scrolled");
  clickAt(lowest);
  ASSERT_TRUE(timeline().getSelectedEffect());
  EXPECT_EQ(timeline().getSelectedEffect()->getName(), "Null effect 12");
  EXPECT_EQ(editor().getNameEntry()->getText(), "Null effect 12");
}

// The horizontal scroller moves the view: the ruler's left edge starts
// at the time it shows, and a click on the ruler moves the playhead,
// where new effects start. Zoomed in, as the whole show fits the view at
// first.
TEST_F(EditorTimeline, horizontalScrollerMovesTheView) {
  zoomIn();
  tovel::UI::Scroller& bar = *scroller(tovel::UI::HORIZONTAL);
  const kesh::Rectangle& a = bar.getGlobalArea();
  const float y = a.position.y + a.size.y / 2;
  drag(kesh::Vector2(a.position.x + 3, y), kesh::Vector2(a.position.x + a.size.x * 0.25f, y));
  const double viewStart = timeline().getViewStart();
  EXPECT_GT(viewStart, 1.0);
  EXPECT_EQ(viewStart, double(bar.getValue()));

  clickAt(xOf(viewStart + 2), rulerY());
  EXPECT_NEAR(editor().getTime(), viewStart + 2, 0.1);
  clickOn(*findButton("Create Effect"));
  Effect* created = editor().getShow().findEffect("Clear screen 1");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->getStart(), editor().getTime()) << "at the playhead, not the view's start " << viewStart;
  EXPECT_EQ(created->getDuration(), 10.0);
  EXPECT_EQ(timeline().getSelectedEffect(), created);
}

// The zoom slider sets the pixels per second: a click at the same place
// on the ruler then picks an earlier time.
TEST_F(EditorTimeline, zoomSliderScalesTheTimeline) {
  const float em = tovel::UI::Widget::getEm();
  const float x = timeline().getRuler()->getGlobalArea().position.x + 10 * em;
  clickAt(x, rulerY());
  EXPECT_NEAR(editor().getTime(), 10.0, 0.1);

  zoomIn();
  EXPECT_EQ(timeline().getZoom(), 10.f);
  EXPECT_EQ(timeline().getScale(), em * 10);
  clickAt(x, rulerY());
  EXPECT_NEAR(editor().getTime(), 1.0, 0.01);
  screenshot("editor-zoomed");

  // The bars follow: 1 s of "late" is now about 10 em wide.
  Effect& late = effect("late");
  holdShift(true);
  drag(onBar(late, 0.f) + kesh::Vector2(3, 0), onBar(late, 0.f) + kesh::Vector2(3 + 10 * em, 0), 3);
  holdShift(false);
  EXPECT_EQ(late.getStart(), 5.0);
  EXPECT_EQ(late.getDuration(), 6.0);
}

// A level is laid out once however many tracks it has: entering one and
// coming back to a top level of 500 bars lays the panel out a fixed few
// times, and the bars still stack from the top in the effects' order.
TEST_F(EditorTimeline, aLevelIsLaidOutOnce) {
  Effect& root = editor().getShow().getRoot();
  EffectType& null = *EffectType::find("Null effect");
  for (int i = 0; i < 500; i++)
    root.addChild(null.createEffect("many " + std::to_string(i)).release());
  TrackPanel* panel = find<TrackPanel>(timeline());
  ASSERT_TRUE(panel);
  std::size_t before = panel->getLayOutCount();
  timeline().setParent(effect("outer"));
  EXPECT_LE(panel->getLayOutCount() - before, 2u) << "leaving 502 bars";
  before = panel->getLayOutCount();
  timeline().setParent(root);
  EXPECT_LE(panel->getLayOutCount() - before, 2u) << "making 502 bars";
  const std::vector<tovel::UI::Widget*>& tracks = timeline().getTracks();
  ASSERT_EQ(tracks.size(), 502u);
  const float top = panel->getArea().size.y, height = 2 * tovel::UI::Widget::getEm();
  for (std::size_t i : {std::size_t(0), std::size_t(1), std::size_t(501)})
    EXPECT_EQ(tracks[i]->getArea().position.y, top - height * float(i + 1)) << i;
  EXPECT_EQ(trackOf(effect("many 499")), tracks[501]);
  frame();
}

// Without a tempo the ruler counts minutes too, as the time display does;
// zoomed out its labels thin to whole minutes. With a tempo it numbers the
// bars.
TEST_F(EditorTimeline, rulerLabelsMinutesAndSeconds) {
  struct Case {
    float zoom;
    std::vector<std::string> first;
    double step;
  } cases[] = {{0.5f, {"0:10", "0:20", "0:30", "0:40", "0:50", "1:00", "1:10"}, 10},
               {0.1f, {"1:00", "2:00", "3:00"}, 60}};
  for (const Case& c : cases) {
    timeline().setZoom(c.zoom);
    const std::vector<TimelineRuler::Label> labels = timeline().getRuler()->getLabels();
    ASSERT_GE(labels.size(), c.first.size()) << c.zoom;
    for (std::size_t i = 0; i < c.first.size(); i++) {
      EXPECT_EQ(labels[i].text, c.first[i]) << c.zoom;
      EXPECT_NEAR(labels[i].x, xOf(c.step * double(i + 1)), 0.01) << labels[i].text;
    }
    frame();
  }
  timeline().setZoom(1.f);
  editor().getShow().setTempo(Tempo{120.0, 4, 0.0});
  const std::vector<TimelineRuler::Label> bars = timeline().getRuler()->getLabels();
  ASSERT_GE(bars.size(), 2u);
  EXPECT_EQ(bars[0].text, "1");
  EXPECT_NEAR(bars[1].x, xOf(std::stod(bars[1].text) * 2.0 - 2.0), 0.01) << "a bar lasts 2 s";
  screenshot("editor-ruler-bars");
}

}  // namespace
