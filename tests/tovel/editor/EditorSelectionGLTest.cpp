// Selection, clipboard, duplicate and delete in the editor with real
// input: clicks, Shift and Ctrl clicks and the rubber band on key tracks,
// a drag of several keys, Ctrl+C, Ctrl+X, Ctrl+V, Ctrl+D and Delete on
// keys and on effects, each checked on the show afterwards and undone.
#include "KeyTrackFixture.h"

#include <tovel/UI/Entry.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/History.h>
#include <tovel/show/Property.h>
#include <tovel/show/Show.h>


#include "XInput.h"

#include <algorithm>
#include <cmath>

using namespace tovel::show;
using namespace tovel::editor;
using test::editor::EditorFixture;
using test::editor::KeyTrackFixture;

namespace {

// "fade" starts at 1 s: its level time is show time - 1. Its Alpha keys
// stand at 2, 4, 6 and 10 s of level time; "flash" (3 s to 11 s of that
// level) has two colour keys and a child "inner".
const char* kShow = R"(<show title="Select">
  <effect name="fade" type="Image" start="1" duration="20">
    <property name="Alpha">
      <key moment="2" value="0"/>
      <key moment="4" value="0.5" interpolation="ease-in"/>
      <key moment="6" value="1"/>
      <key moment="10" value="0.25"/>
    </property>
    <effect name="flash" type="Clear screen" start="3" duration="8">
      <property name="Color">
        <key moment="1" value="1 0 0" interpolation="smooth"/><key moment="4" value="0 0 1"/>
      </property>
      <effect name="inner" type="Null effect" start="1" duration="2"/>
    </effect>
  </effect>
</show>)";

class EditorSelection : public KeyTrackFixture {
protected:
  void SetUp() override {
    KeyTrackFixture::SetUp();
    open("select", kShow);
  }

  PropertyKey* key(std::size_t i) { return alpha->getKeys().at(i); }
  std::vector<double> times() {
    std::vector<double> all;
    for (const PropertyKey* k : alpha->getKeys())
      all.push_back(k->getTime());
    return all;
  }
  // The selected keys' times, in track order.
  std::vector<double> selectedTimes() {
    std::vector<double> all;
    for (const PropertyKey* k : alpha->getKeys())
      if (timeline().isKeySelected(k))
        all.push_back(k->getTime());
    return all;
  }
  void clickWith(void (EditorFixture::*hold)(bool), const kesh::Vector2& at) {
    (this->*hold)(true);
    clickAt(at);
    (this->*hold)(false);
  }
  void setPlayhead(double showTime) {
    editor().setTime(showTime);
    frame();
    ASSERT_DOUBLE_EQ(timeline().getRuler()->getTime(), showTime);
  }
};

// Click, Shift+click, Ctrl+click and a click on empty space; selected keys
// are drawn in the selection colour; a bar click takes the selection.
TEST_F(EditorSelection, clicksSelectKeys) {
  clickAt(on("Alpha", 4));
  EXPECT_EQ(selectedTimes(), (std::vector<double>{4}));
  clickWith(&EditorFixture::holdShift, on("Alpha", 10));
  EXPECT_EQ(selectedTimes(), (std::vector<double>{4, 6, 10})) << "the range from the anchor";
  clickWith(&EditorFixture::holdShift, on("Alpha", 2));
  EXPECT_EQ(selectedTimes(), (std::vector<double>{2, 4})) << "the anchor stays";
  clickWith(&EditorFixture::holdControl, on("Alpha", 10));
  EXPECT_EQ(selectedTimes(), (std::vector<double>{2, 4, 10}));
  clickWith(&EditorFixture::holdControl, on("Alpha", 4));
  EXPECT_EQ(selectedTimes(), (std::vector<double>{2, 10}));
  EXPECT_EQ(times(), (std::vector<double>{2, 4, 6, 10})) << "clicks move nothing";

  // Selected: the middle of the key's square in the selection colour.
  frame();
  const std::vector<unsigned long> pixels = test::gl::windowPixels(
      tovel::GL::Ovik::getNativeWindow(), int(test::editor::kWidth), int(test::editor::kHeight));
  auto colourAt = [&](const kesh::Vector2& p) {
    const unsigned long c =
        pixels[std::size_t(int(test::editor::kHeight) - 1 - int(p.y)) * test::editor::kWidth + std::size_t(p.x)];
    return kesh::ColorRGB(float(c >> 16 & 255) / 255.f, float(c >> 8 & 255) / 255.f, float(c & 255) / 255.f);
  };
  const kesh::ColorRGB selection = tovel::UI::Renderer::get()->getSelectionColor();
  auto isSelectionColour = [&](const kesh::ColorRGB& c) {
    return std::abs(c.r - selection.r) < 0.02f && std::abs(c.g - selection.g) < 0.02f &&
           std::abs(c.b - selection.b) < 0.02f;
  };
  EXPECT_TRUE(isSelectionColour(colourAt(on("Alpha", 2, 0.3f))));
  EXPECT_TRUE(isSelectionColour(colourAt(on("Alpha", 10, 0.3f))));
  EXPECT_FALSE(isSelectionColour(colourAt(on("Alpha", 4, 0.3f))));
  EXPECT_FALSE(isSelectionColour(colourAt(on("Alpha", 6, 0.3f))));
  screenshot("editor-selected-keys");

  // A press on a key of the selection keeps it (for a drag); the release
  // without one selects that key alone.
  clickAt(on("Alpha", 10));
  EXPECT_EQ(selectedTimes(), (std::vector<double>{10}));
  clickAt(on("Alpha", 8));
  EXPECT_TRUE(timeline().getSelectedKeys().empty());
  EXPECT_EQ(alpha->getKeys().size(), 4u) << "a click makes no key";

  clickAt(on("Alpha", 6));
  Effect& flash = *editor().getShow().findEffect("flash");
  clickAt(onBar(flash));
  EXPECT_EQ(timeline().getSelectedEffect(), &flash);
  EXPECT_TRUE(timeline().getSelectedKeys().empty());
  clickAt(on("Alpha", 6));
  EXPECT_EQ(timeline().getSelectedEffect(), nullptr) << "keys and an effect are never selected together";
}

// Ctrl+drag on empty space: a rubber band over the keys it touches, on
// every track it spans; with Shift too it adds. A drag of a selected key
// moves them all, as one step that brings the selection back on undo.
TEST_F(EditorSelection, rubberBandAndDragOfSeveralKeys) {
  const kesh::Vector2 from = on("Alpha", 3, 0.8f);
  const kesh::Vector2 to = on("Image", 7, 0.2f);
  holdControl(true);
  moveTo(from);
  button(true);
  moveTo(from.x + 1, from.y);
  moveTo((from.x + to.x) / 2, (from.y + to.y) / 2);
  moveTo(to);
  kesh::Rectangle band;
  ASSERT_TRUE(timeline().getBand(band));
  // From the press to the pointer, within the pointer's whole pixels.
  EXPECT_NEAR(band.position.x, from.x, 1.f);
  EXPECT_NEAR(band.size.x, to.x - from.x, 2.f);
  EXPECT_NEAR(band.position.y, std::min(from.y, to.y), 1.f);
  EXPECT_NEAR(band.size.y, std::abs(to.y - from.y), 2.f);
  EXPECT_EQ(selectedTimes(), (std::vector<double>{4, 6})) << "live while dragging";
  screenshot("editor-rubber-band");
  button(false);
  holdControl(false);
  EXPECT_FALSE(timeline().getBand(band));
  EXPECT_EQ(times(), (std::vector<double>{2, 4, 6, 10})) << "no key made";
  EXPECT_EQ(selectedTimes(), (std::vector<double>{4, 6}));

  // Ctrl+Shift adds the keys of another band.
  holdShift(true);
  holdControl(true);
  drag(on("Alpha", 9), on("Alpha", 11));
  holdControl(false);
  holdShift(false);
  EXPECT_EQ(selectedTimes(), (std::vector<double>{4, 6, 10}));

  const std::size_t steps = editor().getHistory().getUndoCount();
  drag(on("Alpha", 4), on("Alpha", 5));
  EXPECT_EQ(editor().getHistory().getUndoCount(), steps + 1);
  ASSERT_EQ(alpha->getKeys().size(), 4u);
  EXPECT_NEAR(key(1)->getTime(), 5, 1e-4);
  EXPECT_NEAR(key(2)->getTime(), 7, 1e-4);
  EXPECT_NEAR(key(3)->getTime(), 11, 1e-4);
  EXPECT_EQ(key(1)->getValueText(), "0.500000");
  EXPECT_EQ(key(1)->getInterpolation(), Interpolation::EASE_IN);
  EXPECT_EQ(timeline().getSelectedKeys().size(), 3u) << "the drag keeps the selection";

  clickAt(on("Alpha", 2));
  control(XK_z);
  EXPECT_EQ(times(), (std::vector<double>{2, 4, 6, 10}));
  EXPECT_EQ(selectedTimes(), (std::vector<double>{4, 6, 10})) << "the selection comes back";
  control(XK_y);
  EXPECT_NEAR(key(3)->getTime(), 11, 1e-4);

  // Not past the effect's end (20 s): the whole selection stops there.
  drag(on("Alpha", 5), on("Alpha", 19));
  EXPECT_NEAR(key(3)->getTime(), 20, 1e-4);
  EXPECT_NEAR(key(1)->getTime(), 14, 1e-4);
}

// Keys: Ctrl+C and Ctrl+V at the playhead keep their distances, values,
// modes and tangents; Ctrl+X takes them out; Ctrl+D puts copies after the
// last by the selection's span; Delete deletes them. Each is one step.
TEST_F(EditorSelection, keysCopyCutPasteDuplicateDelete) {
  tovel::show::KeyTangents shaped;
  shaped.mode = tovel::show::TangentMode::FREE;
  shaped.in[0] = 0.125f;
  shaped.out[0] = -0.25f;
  key(1)->setTangents(shaped);
  clickAt(on("Alpha", 4));
  clickWith(&EditorFixture::holdShift, on("Alpha", 6));
  control(XK_c);
  ASSERT_NO_FATAL_FAILURE(setPlayhead(13.0));  // level time 12
  control(XK_v);
  EXPECT_EQ(times(), (std::vector<double>{2, 4, 6, 10, 12, 14}));
  EXPECT_EQ(key(4)->getValueText(), "0.500000");
  EXPECT_EQ(key(4)->getInterpolation(), Interpolation::EASE_IN);
  EXPECT_EQ(key(4)->getTangents(), shaped);
  EXPECT_EQ(key(5)->getValueText(), "1.000000");
  EXPECT_EQ(key(5)->getTangents(), tovel::show::KeyTangents());
  EXPECT_EQ(selectedTimes(), (std::vector<double>{12, 14})) << "the pasted keys";
  control(XK_z);
  EXPECT_EQ(times(), (std::vector<double>{2, 4, 6, 10}));
  EXPECT_EQ(selectedTimes(), (std::vector<double>{4, 6}));
  control(XK_z, true);
  EXPECT_EQ(times(), (std::vector<double>{2, 4, 6, 10, 12, 14}));

  // Cut and paste elsewhere: a move by clipboard.
  control(XK_x);
  EXPECT_EQ(times(), (std::vector<double>{2, 4, 6, 10}));
  ASSERT_NO_FATAL_FAILURE(setPlayhead(16.0));
  control(XK_v);
  EXPECT_EQ(times(), (std::vector<double>{2, 4, 6, 10, 15, 17}));
  EXPECT_EQ(key(4)->getInterpolation(), Interpolation::EASE_IN);

  clickAt(on("Alpha", 2));
  clickWith(&EditorFixture::holdControl, on("Alpha", 6));
  control(XK_d);
  EXPECT_EQ(times(), (std::vector<double>{2, 4, 6, 6, 10, 10, 15, 17}));
  EXPECT_EQ(selectedTimes(), (std::vector<double>{6, 10}));
  // The copies go first among the keys at their moments.
  EXPECT_EQ(key(2)->getValueText(), "0.000000");
  EXPECT_EQ(key(4)->getValueText(), "1.000000");
  control(XK_z);
  EXPECT_EQ(times(), (std::vector<double>{2, 4, 6, 10, 15, 17}));
  // A single key is duplicated a second later, with its shape.
  key(3)->setTangents(shaped);
  clickAt(on("Alpha", 10));
  control(XK_d);
  EXPECT_EQ(times(), (std::vector<double>{2, 4, 6, 10, 11, 15, 17}));
  EXPECT_EQ(key(4)->getValueText(), "0.250000");
  EXPECT_EQ(key(4)->getTangents(), shaped);

  clickAt(on("Alpha", 4));
  clickWith(&EditorFixture::holdControl, on("Alpha", 15));
  type(XK_Delete);
  EXPECT_EQ(times(), (std::vector<double>{2, 6, 10, 11, 17}));
  EXPECT_TRUE(timeline().getSelectedKeys().empty());
  control(XK_z);
  EXPECT_EQ(times(), (std::vector<double>{2, 4, 6, 10, 11, 15, 17}));
  EXPECT_EQ(selectedTimes(), (std::vector<double>{4, 15}));
  EXPECT_EQ(key(1)->getInterpolation(), Interpolation::EASE_IN);
}

// Effects: Ctrl+C and Ctrl+V paste the bar's effect with its subtree and
// keys at the playhead into the current level, named "Name 2", "Name 3";
// Ctrl+D puts a copy at its end, just after it; Delete and Ctrl+X take it
// out; every step undoes with the selection.
TEST_F(EditorSelection, effectsCopyCutPasteDuplicateDelete) {
  Show& show = editor().getShow();
  Effect& flash = *show.findEffect("flash");
  clickAt(onBar(flash));
  control(XK_c);
  ASSERT_NO_FATAL_FAILURE(setPlayhead(15.0));  // level time 14
  control(XK_v);
  Effect* copy = show.findEffect("flash 2");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getParent(), fade);
  EXPECT_EQ(fade->getChildren().back(), copy);
  EXPECT_DOUBLE_EQ(copy->getStart(), 14.0);
  EXPECT_DOUBLE_EQ(copy->getDuration(), 8.0);
  ASSERT_EQ(copy->getChildren().size(), 1u);
  EXPECT_EQ(copy->getChildren().front()->getName(), "inner 2");
  const auto& colours = copy->findProperty("Color")->getKeys();
  ASSERT_EQ(colours.size(), 2u);
  EXPECT_EQ(colours[0]->getInterpolation(), Interpolation::SMOOTH);
  EXPECT_EQ(colours[1]->getValueText(), flash.findProperty("Color")->getKeys()[1]->getValueText());
  EXPECT_EQ(timeline().getSelectedEffect(), copy);

  control(XK_v);
  ASSERT_TRUE(show.findEffect("flash 3"));
  EXPECT_TRUE(show.findEffect("inner 3"));
  control(XK_z);
  EXPECT_FALSE(show.findEffect("flash 3"));
  EXPECT_EQ(timeline().getSelectedEffect(), copy) << "the selection comes back";

  // Duplicate: at the end of "flash 2", right after it.
  control(XK_d);
  Effect* twin = show.findEffect("flash 3");
  ASSERT_TRUE(twin);
  EXPECT_DOUBLE_EQ(twin->getStart(), 22.0);
  EXPECT_EQ(twin->getSiblingIndex(), copy->getSiblingIndex() + 1);
  EXPECT_EQ(timeline().getSelectedEffect(), twin);

  // Delete and Ctrl+X while the name entry has the keyboard belong to the
  // entry.
  editor().getNameEntry()->activate();
  type(XK_Delete);
  control(XK_x);
  control(XK_d);
  EXPECT_EQ(show.findEffect("flash 3"), twin);
  EXPECT_FALSE(show.findEffect("flash 4"));
  clickAt(onBar(*twin));
  type(XK_Delete);
  EXPECT_FALSE(show.findEffect("flash 3"));
  control(XK_z);
  EXPECT_EQ(show.findEffect("flash 3"), twin);
  EXPECT_EQ(timeline().getSelectedEffect(), twin);

  // Cut and paste: the name is free again, so it stays.
  clickAt(onBar(flash));
  control(XK_x);
  EXPECT_FALSE(show.findEffect("flash"));
  ASSERT_NO_FATAL_FAILURE(setPlayhead(3.0));
  control(XK_v);
  Effect* back = show.findEffect("flash");
  ASSERT_TRUE(back);
  EXPECT_DOUBLE_EQ(back->getStart(), 2.0);
  EXPECT_TRUE(show.findEffect("inner"));
  control(XK_z);
  control(XK_z);
  EXPECT_EQ(show.findEffect("flash"), &flash);
}

// E and the key menu on a key of a multi-key selection change every
// selected key, as one step; on a key outside it, that key alone.
TEST_F(EditorSelection, modesActOnTheSelection) {
  clickAt(on("Alpha", 2));
  clickWith(&EditorFixture::holdControl, on("Alpha", 4));
  moveTo(on("Alpha", 2));
  type(XK_e);
  EXPECT_EQ(key(0)->getInterpolation(), Interpolation::SMOOTH);
  EXPECT_EQ(key(1)->getInterpolation(), Interpolation::SMOOTH);
  EXPECT_EQ(key(2)->getInterpolation(), Interpolation::LINEAR);
  chooseFromContextMenu(on("Alpha", 4), "Step");
  EXPECT_EQ(key(0)->getInterpolation(), Interpolation::STEP);
  EXPECT_EQ(key(1)->getInterpolation(), Interpolation::STEP);
  chooseFromContextMenu(on("Alpha", 6), "Ease Out");
  EXPECT_EQ(key(2)->getInterpolation(), Interpolation::EASE_OUT);
  EXPECT_EQ(key(0)->getInterpolation(), Interpolation::STEP);
  control(XK_z);
  control(XK_z);
  EXPECT_EQ(key(0)->getInterpolation(), Interpolation::SMOOTH);
  control(XK_z);
  EXPECT_EQ(key(0)->getInterpolation(), Interpolation::LINEAR);
  EXPECT_EQ(key(1)->getInterpolation(), Interpolation::EASE_IN);
}

}  // namespace
