// Musical time in the editor with real input: the tempo fields, bars and
// beats on screen, snapping to the grid chosen in the control bar (Alt
// turns it off, Shift keeps whole seconds), beat and bar steps, the loop
// region measured by the preview's colour while playing, and markers.
#include "BeatMusic.h"
#include "KeyTrackFixture.h"

#include <tovel/UI/Canvas.h>
#include <tovel/UI/Entry.h>
#include <tovel/UI/Label.h>
#include <tovel/UI/Popup.h>
#include <tovel/show/History.h>
#include <tovel/show/Property.h>
#include <tovel/show/ShowCodec.h>

#include <kesh/Path.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace tovel::show;
using namespace tovel::editor;
using test::editor::KeyTrackFixture;

namespace {

// 120 bpm, 4 beats a bar, the first downbeat at 0.25 s: beats every half
// second from 0.25, bars every 2 s. "fade" starts at 1 s, so its level
// time is show time - 1: the grid does not fall on whole level seconds.
const char* kShow = R"(<show title="Beat" bpm="120" beatsPerBar="4" downbeat="0.25">
  <effect name="fade" type="Image" start="1" duration="20">
    <property name="Alpha"><key moment="2" value="0"/></property>
    <effect name="bar" type="Clear screen" start="2" duration="3"/>
  </effect>
</show>)";

constexpr double kDownbeat = 0.25;

struct Step {
  const char* name;
  double seconds;
};
const Step kSteps[] = {{"Bar", 2.0}, {"Beat", 0.5}, {"1/2", 0.25}, {"1/4", 0.125}, {"1/8", 0.0625}};

// The nearest grid point of a show time.
double gridPoint(double showTime, double step) {
  return kDownbeat + std::round((showTime - kDownbeat) / step) * step;
}

class EditorMusic : public KeyTrackFixture {
protected:
  void SetUp() override {
    KeyTrackFixture::SetUp();
    open("beat", kShow);
    // Wide enough that an eighth of a beat spans several pixels, and every
    // drag stays in the window.
    timeline().setZoom(6.f);
    bar = editor().getShow().findEffect("bar");
  }
  void TearDown() override {
    test::gl::fakeKey(XK_Alt_L, false);
    KeyTrackFixture::TearDown();
  }

  void holdAlt(bool down) {
    test::gl::fakeKey(XK_Alt_L, down);
    ASSERT_TRUE(frameUntil([&] { return context->isKeyDown(tovel::GL::Key::LALT) == down; }));
  }
  // Picks the grid step from the control bar's popup.
  void chooseGrid(const std::string& text) {
    tovel::UI::Popup& popup = *editor().getGridPopup();
    clickOn(popup);
    tovel::UI::Menu* menu = activeMenu();
    ASSERT_EQ(menu, &popup.getMenu());
    clickAt(itemCentre(*menu, text));
    ASSERT_EQ(popup.getItemValue(popup.getSelection()), text);
  }
  // The level time at window x, as the timeline reads a pixel.
  double levelTimeAt(float x) {
    return double((x - track("Alpha").getGlobalArea().position.x) / timeline().getScale()) + timeline().getViewStart();
  }
  kesh::Vector2 onRuler(double levelTime) {
    const kesh::Rectangle& a = timeline().getRuler()->getGlobalArea();
    return kesh::Vector2(std::floor(a.position.x + timeline().getScale() * float(levelTime - timeline().getViewStart())),
                         a.position.y + a.size.y / 4);
  }
  kesh::Vector2 whole(const kesh::Vector2& p) { return kesh::Vector2(std::floor(p.x), std::floor(p.y)); }
  // The red of the preview's centre, 0 to 255.
  int previewRed() {
    frame();
    const std::vector<unsigned long> pixels = test::gl::windowPixels(
        tovel::GL::Ovik::getNativeWindow(), int(test::editor::kWidth), int(test::editor::kHeight));
    const kesh::Vector2 c = centre(*editor().getPreview());
    return int(pixels[std::size_t(int(test::editor::kHeight) - 1 - int(c.y)) * test::editor::kWidth + int(c.x)] >> 16 & 255);
  }

  Effect* bar = nullptr;
};

// At each step, a ruler click, a bar moved and resized, a key made and a
// key moved land on the nearest grid point of show time (the level starts
// at 1 s); Alt held lands where the pointer is; Shift, on whole seconds.
TEST_F(EditorMusic, dragsAndRulerClicksSnapToTheGrid) {
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    ASSERT_NO_FATAL_FAILURE(chooseGrid(step.name));
    ASSERT_EQ(timeline().getGridStep(), GridStep(&step - kSteps));

    const kesh::Vector2 click = onRuler(2.37);
    clickAt(click);
    EXPECT_NEAR(editor().getTime(), gridPoint(levelTimeAt(click.x) + 1.0, step.seconds), 1e-9);

    // The bar's start from 2 s by about 0.71 s of level time.
    const double start = bar->getStart(), duration = bar->getDuration();
    const kesh::Vector2 from = whole(onBar(*bar)), to(from.x + std::floor(0.71f * timeline().getScale()), from.y);
    drag(from, to);
    const double moved = start + double(to.x - from.x) / timeline().getScale();
    EXPECT_NEAR(bar->getStart() + 1.0, gridPoint(moved + 1.0, step.seconds), 1e-4);
    EXPECT_DOUBLE_EQ(bar->getDuration(), duration);

    // Its end handle: the end lands on the grid, the start stays.
    const double newStart = bar->getStart();
    const kesh::Vector2 end = whole(onBar(*bar, 1.f) + kesh::Vector2(tovel::UI::Widget::getEm() / 2, 0));
    const kesh::Vector2 endTo(end.x + std::floor(0.43f * timeline().getScale()), end.y);
    drag(end, endTo);
    const double rawEnd = newStart + duration + double(endTo.x - end.x) / timeline().getScale();
    EXPECT_NEAR(newStart + bar->getDuration() + 1.0, gridPoint(rawEnd + 1.0, step.seconds), 1e-4);
    EXPECT_DOUBLE_EQ(bar->getStart(), newStart);

    // A key made by a drag on empty track space, and that key moved.
    const std::size_t keys = alpha->getKeys().size();
    const kesh::Vector2 made = whole(on("Alpha", 4.1)), madeTo(made.x + std::floor(0.3f * timeline().getScale()), made.y);
    drag(made, madeTo);
    ASSERT_EQ(alpha->getKeys().size(), keys + 1);
    const PropertyKey* key = timeline().getSelectedKeys().at(0);
    EXPECT_NEAR(key->getTime() + 1.0, gridPoint(levelTimeAt(madeTo.x) + 1.0, step.seconds), 1e-4);
    const kesh::Vector2 keyAt = whole(on("Alpha", key->getTime())),
                        keyTo(keyAt.x + std::floor(1.17f * timeline().getScale()), keyAt.y);
    drag(keyAt, keyTo);
    EXPECT_NEAR(key->getTime() + 1.0, gridPoint(levelTimeAt(keyTo.x) + 1.0, step.seconds), 1e-4);
    // Each was one step: undone, the show is as it was.
    for (int i = 0; i < 4; i++)
      control(XK_z);
    EXPECT_EQ(alpha->getKeys().size(), keys);
    EXPECT_DOUBLE_EQ(bar->getStart(), start);
    EXPECT_DOUBLE_EQ(bar->getDuration(), duration);
  }

  // Alt: where the pointer is, off the grid.
  ASSERT_NO_FATAL_FAILURE(chooseGrid("Beat"));
  const double start = bar->getStart();
  const kesh::Vector2 from = whole(onBar(*bar)), to(from.x + std::floor(0.71f * timeline().getScale()), from.y);
  holdAlt(true);
  drag(from, to);
  const kesh::Vector2 click = onRuler(2.37);
  clickAt(click);
  holdAlt(false);
  // A bar's drag begins at the first motion, a pixel after the press.
  const double moved = start + double(to.x - from.x) / timeline().getScale();
  const double pixel = 1.0 / timeline().getScale();
  EXPECT_NEAR(bar->getStart(), moved, 1.5 * pixel);
  EXPECT_GT(std::abs(bar->getStart() + 1.0 - gridPoint(bar->getStart() + 1.0, 0.5)), 0.01);
  EXPECT_NEAR(editor().getTime(), levelTimeAt(click.x) + 1.0, 1e-4);

  // Shift: whole seconds of level time, as without a tempo.
  control(XK_z);
  holdShift(true);
  drag(whole(onBar(*bar)), whole(onBar(*bar)) + kesh::Vector2(std::floor(0.71f * timeline().getScale()), 0));
  holdShift(false);
  EXPECT_EQ(bar->getStart(), 3.0);

  // Off: no snapping at all.
  control(XK_z);
  ASSERT_NO_FATAL_FAILURE(chooseGrid("Off"));
  drag(from, to);
  EXPECT_NEAR(bar->getStart(), moved, 1.5 * pixel);
}

// The tempo fields set the tempo as one step each; Up and Down step a
// beat, Page Up and Page Down a bar; the time display adds bar.beat.
TEST_F(EditorMusic, tempoFieldsBeatStepsAndBarBeat) {
  Show& show = editor().getShow();
  clickOn(*editor().getPreview());
  type(XK_Up);
  EXPECT_EQ(editor().getTime(), 0.25);
  type(XK_Up);
  EXPECT_EQ(editor().getTime(), 0.75);
  type(XK_Prior);
  EXPECT_EQ(editor().getTime(), 2.25);
  type(XK_Down);
  EXPECT_EQ(editor().getTime(), 1.75);
  type(XK_Next);
  EXPECT_EQ(editor().getTime(), 0.25);
  editor().setTime(3.37);  // beat 6 from the downbeat: bar 2, its 3rd beat
  frame();
  const std::string display = editor().getTimeEntry()->getText();
  EXPECT_EQ(display.substr(display.size() - 3), "2.3") << display;

  ASSERT_NO_FATAL_FAILURE(openPage("Show Editor"));
  screenshot("music-show-page");
  EXPECT_EQ(editor().getBpmEntry()->getText(), "120");
  clickOn(*editor().getBeatsPerBarEntry());
  type(XK_End);
  type(XK_BackSpace);
  typeText("3");
  type(XK_Return);
  EXPECT_EQ(show.getTempo(), (Tempo{120, 3, 0.25}));
  // Not a number: an error in the status line, the tempo as it was.
  clickOn(*editor().getBpmEntry());
  typeText("x");
  type(XK_Return);
  EXPECT_EQ(show.getTempo(), (Tempo{120, 3, 0.25}));
  EXPECT_TRUE(frameUntil([&] { return editor().getStatusLine()->getText().find("Cannot set the tempo") == 7; }))
      << editor().getStatusLine()->getText();
  // Empty: no tempo; Up does nothing then, as before there were tempos.
  type(XK_End);
  for (int i = 0; i < 4; i++)
    type(XK_BackSpace);
  type(XK_Return);
  EXPECT_FALSE(show.getTempo().isSet());
  control(XK_z);
  EXPECT_EQ(show.getTempo(), (Tempo{120, 3, 0.25}));
  EXPECT_EQ(editor().getBpmEntry()->getText(), "120");
  control(XK_z);
  EXPECT_EQ(show.getTempo(), (Tempo{120, 4, 0.25}));
  control(XK_y);
  control(XK_y);
  ASSERT_FALSE(show.getTempo().isSet());
  ASSERT_NO_FATAL_FAILURE(openPage("Timeline Editor"));
  clickOn(*editor().getPreview());
  const double before = editor().getTime();
  type(XK_Up);
  type(XK_Next);
  EXPECT_EQ(editor().getTime(), before);
  frame();
  EXPECT_EQ(editor().getTimeEntry()->getText().find("  "), std::string::npos) << "no bar.beat without a tempo";
}

// Bar lines run across the tracks, darker than beat lines; without a
// tempo, the panel between them is as it was.
TEST_F(EditorMusic, barAndBeatLinesCrossTheTracks) {
  timeline().setZoom(3.f);
  screenshot("music-bars");
  frame();
  const std::vector<unsigned long> pixels = test::gl::windowPixels(
      tovel::GL::Ovik::getNativeWindow(), int(test::editor::kWidth), int(test::editor::kHeight));
  auto grey = [&](float x, float y) {
    const unsigned long p = pixels[std::size_t(int(test::editor::kHeight) - 1 - int(y)) * test::editor::kWidth + int(x)];
    return int(p >> 16 & 255) + int(p >> 8 & 255) + int(p & 255);
  };
  // Below the last track, in the panel's own background. Bars of show time
  // 4.25 and 6.25 s, a beat at 4.75 and empty space at 5.0.
  const tovel::UI::Widget& lastTrack = *timeline().getTracks().back();
  const float y = lastTrack.getGlobalArea().position.y - tovel::UI::Widget::getEm();
  auto xOf = [&](double showTime) { return std::floor(timeline().getShowTimeX(showTime)); };
  const int barLine = std::min(grey(xOf(4.25), y), grey(xOf(4.25) + 1, y));
  const int beatLine = std::min(grey(xOf(4.75), y), grey(xOf(4.75) + 1, y));
  const int between = grey(xOf(5.0), y);
  EXPECT_LT(barLine, beatLine);
  EXPECT_LT(beatLine, between);
}

// I and O set the loop at the playhead, L turns looping on; playing, the
// preview's red (a tenth of the show time) stays within the region and
// falls back to its start.
TEST_F(EditorMusic, playbackWrapsAroundTheLoop) {
  const char* ramp = R"(<show title="Ramp">
  <effect name="fade" type="Clear screen" start="0" duration="10">
    <property name="Color"><key moment="0" value="0 0 0"/><key moment="10" value="1 0 0"/></property>
  </effect>
</show>)";
  dir.write("ramp.show", ramp);
  ASSERT_TRUE(editor().loadShow(dir.file("ramp.show")));
  clickOn(*editor().getPreview());
  type(XK_Home);
  type(XK_Right);
  type(XK_Right);
  type(XK_i);
  EXPECT_EQ(editor().getShow().getLoop(), (LoopRegion{2.0, 10.0}));
  type(XK_Right);
  type(XK_o);
  ASSERT_EQ(editor().getShow().getLoop(), (LoopRegion{2.0, 3.0}));
  type(XK_l);
  ASSERT_TRUE(editor().isLooping());
  type(XK_Left);
  type(XK_space);
  ASSERT_FALSE(editor().isPaused());
  // From 2 s: red 51 to 76. Seen rising to near the end, then back.
  int highest = 0, last = 0;
  bool wrapped = false;
  ASSERT_TRUE(frameUntil([&] {
    const int red = previewRed();
    EXPECT_GE(red, 49);
    EXPECT_LE(red, 79);
    highest = std::max(highest, red);
    wrapped = wrapped || (last >= 70 && red < last - 10);
    last = red;
    return wrapped;
  })) << "highest red " << highest;
  type(XK_space);

  // Off, playback runs on past the region; it stays in the file.
  type(XK_l);
  EXPECT_FALSE(editor().isLooping());
  control(XK_s);
  const std::string saved = test::readFile(dir.file("ramp.show"));
  EXPECT_NE(saved.find("loopStart=\"2.000000\" loopEnd=\"3.000000\""), std::string::npos) << saved;
  control(XK_z);
  EXPECT_EQ(editor().getShow().getLoop(), (LoopRegion{2.0, 10.0}));
}

// Detect analyses the show's music in the background while the page
// shows how far it got; the result waits for Apply, which sets it as one
// step. Music that cannot be analysed puts the reason in the status line.
TEST_F(EditorMusic, detectShowsTheTempoFoundAndApplySetsIt) {
  const std::string music = dir.file("beat.ogg");
  std::string error;
  ASSERT_TRUE(music::writeSound(music, music::SoundFormat::OGG_VORBIS, music::kBeatMusicRate, 2,
                                music::renderBeatMusic(music::BeatMusic{120.0, 0.25, 8.0}), error))
      << error;
  dir.write("song.show", "<show title=\"Song\" music=\"" + music + "\"/>");
  ASSERT_TRUE(editor().loadShow(dir.file("song.show")));
  ASSERT_NO_FATAL_FAILURE(openPage("Show Editor"));
  tovel::UI::Label& label = *editor().getDetectLabel();
  clickOn(*findButton("Detect"));
  EXPECT_EQ(label.getText().rfind("Detect", 0), 0u) << label.getText();
  ASSERT_TRUE(frameUntil([&] { return label.getText().rfind("Detected ", 0) == 0; })) << label.getText();
  double bpm = 0, firstBeat = 0;
  ASSERT_EQ(std::sscanf(label.getText().c_str(), "Detected %lf bpm, first beat %lf s", &bpm, &firstBeat), 2)
      << label.getText();
  EXPECT_NEAR(bpm, 120.0, 1.0);
  EXPECT_NEAR(firstBeat, 0.25, 0.02);
  screenshot("music-detected");
  EXPECT_FALSE(editor().getShow().getTempo().isSet()) << "only Apply sets it";

  clickOn(*findButton("Apply"));
  const Tempo tempo = editor().getShow().getTempo();
  EXPECT_NEAR(tempo.bpm, bpm, 0.05);
  EXPECT_NEAR(tempo.downbeat, firstBeat, 0.0005);
  EXPECT_EQ(tempo.beatsPerBar, 4);
  EXPECT_EQ(editor().getBpmEntry()->getText().substr(0, 3), "120");
  control(XK_z);
  EXPECT_FALSE(editor().getShow().getTempo().isSet());
  EXPECT_EQ(editor().getBpmEntry()->getText(), "");

  dir.write("words.ogg", "These are words, not music.\n");
  dir.write("words.show", "<show title=\"Words\" music=\"" + dir.file("words.ogg") + "\"/>");
  ASSERT_TRUE(editor().loadShow(dir.file("words.show")));
  clickOn(*findButton("Detect"));
  ASSERT_TRUE(frameUntil([&] { return editor().getStatusLine()->getText().find("Cannot detect the tempo of") == 7; }))
      << editor().getStatusLine()->getText();
  EXPECT_EQ(label.getText(), "");

  // Music without a beat says so once.
  const std::string silence = dir.file("silence.wav");
  ASSERT_TRUE(music::writeSound(silence, music::SoundFormat::WAV, 44100, 1, std::vector<float>(44100), error));
  dir.write("silence.show", "<show title=\"Silence\" music=\"" + silence + "\"/>");
  ASSERT_TRUE(editor().loadShow(dir.file("silence.show")));
  clickOn(*findButton("Detect"));
  ASSERT_TRUE(frameUntil([&] { return editor().getStatusLine()->getText().find("steady beat") != std::string::npos; }))
      << editor().getStatusLine()->getText();
  EXPECT_EQ(editor().getStatusLine()->getText(),
            "Error: Cannot detect the tempo of " + silence + ": no steady beat found in the music");
}

// A Ctrl+drag on the ruler sets the loop region between the grid points
// it starts and ends on, as one step.
TEST_F(EditorMusic, controlDragOnTheRulerSetsTheLoop) {
  const std::size_t steps = editor().getHistory().getUndoCount();
  holdControl(true);
  drag(onRuler(1.1), onRuler(3.4));
  holdControl(false);
  EXPECT_EQ(editor().getShow().getLoop(), (LoopRegion{2.25, 4.25}));
  EXPECT_EQ(editor().getHistory().getUndoCount(), steps + 1);
  EXPECT_EQ(editor().getTime(), 0.0) << "no seek";
}

// M adds "Marker 1" at the playhead, selected with its name in the effect
// name entry, where Enter renames it; [ and ] jump between markers; they
// are saved and read back; Delete and every edit undo.
TEST_F(EditorMusic, markersAreAddedNamedJumpedToSavedAndUndone) {
  timeline().setZoom(3.f);
  Show* show = &editor().getShow();
  clickOn(*editor().getPreview());
  editor().setTime(2.0);
  type(XK_m);
  ASSERT_EQ(show->getMarkers().size(), 1u);
  EXPECT_EQ(show->getMarkers()[0], (Marker{"Marker 1", 2.0}));
  EXPECT_EQ(timeline().getSelectedMarker(), "Marker 1");
  tovel::UI::Entry& name = *editor().getNameEntry();
  EXPECT_EQ(name.getText(), "Marker 1");
  clickOn(name);
  type(XK_End);
  for (int i = 0; i < 8; i++)
    type(XK_BackSpace);
  typeText("drop");
  type(XK_Return);
  EXPECT_EQ(show->getMarkers()[0], (Marker{"drop", 2.0}));

  clickOn(*editor().getPreview());
  editor().setTime(5.0);
  type(XK_m);
  ASSERT_EQ(show->getMarkers().size(), 2u);
  EXPECT_EQ(show->getMarkers()[1], (Marker{"Marker 1", 5.0}));
  type(XK_bracketleft);
  EXPECT_EQ(editor().getTime(), 2.0);
  type(XK_bracketleft);
  EXPECT_EQ(editor().getTime(), 2.0) << "none before the first";
  type(XK_bracketright);
  EXPECT_EQ(editor().getTime(), 5.0);
  type(XK_Home);
  type(XK_bracketright);
  EXPECT_EQ(editor().getTime(), 2.0);

  // Saved and read back.
  control(XK_s);
  ASSERT_TRUE(editor().loadShow(editor().getSavePath().asString()));
  show = &editor().getShow();
  ASSERT_EQ(show->getMarkers().size(), 2u);
  EXPECT_EQ(show->getMarkers()[0], (Marker{"drop", 2.0}));
  EXPECT_EQ(show->getMarkers()[1], (Marker{"Marker 1", 5.0}));

  // A click on a marker's flag selects it; Delete takes it out; a drag
  // moves it to the grid.
  const kesh::Rectangle& ruler = timeline().getRuler()->getGlobalArea();
  const kesh::Vector2 flag(std::floor(timeline().getShowTimeX(5.0)), ruler.position.y + ruler.size.y * 0.8f);
  holdControl(true);
  drag(onRuler(1.1), onRuler(3.4));
  holdControl(false);
  type(XK_l);
  clickAt(flag);
  screenshot("music-markers");
  EXPECT_EQ(timeline().getSelectedMarker(), "Marker 1");
  EXPECT_EQ(editor().getTime(), 0.0) << "a click on a marker does not seek";
  type(XK_Delete);
  ASSERT_EQ(show->getMarkers().size(), 1u);
  control(XK_z);
  ASSERT_EQ(show->getMarkers().size(), 2u);
  const kesh::Vector2 flagTo(std::floor(timeline().getShowTimeX(6.1)), flag.y);
  drag(flag, flagTo);
  EXPECT_EQ(show->getMarkers()[1], (Marker{"Marker 1", 6.25}));
  control(XK_z);
  EXPECT_EQ(show->getMarkers()[1], (Marker{"Marker 1", 5.0}));
}

}  // namespace
