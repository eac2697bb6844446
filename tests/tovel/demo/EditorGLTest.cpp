// The editor in a real window with real input (XTest): showing and hiding
// the interface, the transport keys, creating, moving and saving effects.
#include <tovel/GL/Context.h>
#include <tovel/GL/Ovik/Ovik.h>
#include <tovel/GL/Renderer.h>
#include <tovel/UI/Button.h>
#include <tovel/UI/Canvas.h>
#include <tovel/UI/Entry.h>
#include <tovel/UI/Label.h>
#include <tovel/UI/Renderer.h>
#include <tovel/demo/Editor.h>
#include <tovel/demo/Effect.h>
#include <tovel/demo/EffectType.h>
#include <tovel/demo/Property.h>
#include <tovel/demo/Show.h>
#include <tovel/demo/Timeline.h>
#include <tovel/Tovel.h>

#include <kesh/Font.h>
#include <kesh/Image.h>
#include <kesh/Kesh.h>
#include <kesh/Resource.h>

#include "LogCapture.h"
#include "TempDir.h"
#include "XInput.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

using namespace tovel::demo;
using tovel::GL::Context;

namespace {

constexpr unsigned kWidth = 800, kHeight = 600;

void pump() {
  if (Context* context = Context::get())
    context->update();
}

class EditorGL : public ::testing::Test {
protected:
  // The engine's start-up makes every codec (fonts, images, shows) and
  // its shut-down deletes them again.
  static void SetUpTestSuite() {
    ASSERT_TRUE(tovel::initialize());
    kesh::Resource<kesh::Font>::addSearchPath("data");
    kesh::Resource<kesh::Image>::addSearchPath("data");
  }
  static void TearDownTestSuite() { tovel::shutdown(); }

  void SetUp() override {
    ASSERT_EQ(tovel::GL::Ovik::init(), 1);
    tovel::GL::ContextSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.colorBits = 24;
    settings.depthBits = 24;
    ASSERT_TRUE(Context::create(settings));
    ASSERT_TRUE(test::gl::waitFor([] { return tovel::GL::Ovik::isWindowActive(); }, pump));
    test::gl::giveFocus(tovel::GL::Ovik::getNativeWindow());
    ASSERT_TRUE(tovel::GL::Renderer::create());
    ASSERT_TRUE(tovel::UI::Renderer::create());
  }

  void TearDown() override {
    Editor::destroy();
    tovel::UI::Renderer::destroy();
    tovel::GL::Renderer::destroy();
    Context::destroy();
  }

  Editor& editor() { return *Editor::get(); }

  // One frame of the editor; when its loop would end (a show of duration
  // 0 before the interface was shown) the window's events are still read.
  void frame() {
    if (!editor().step())
      pump();
  }

  // Frames until the condition holds (the editor's own loop, a frame at a
  // time).
  bool frameUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 200; i++) {
      if (condition())
        return true;
      editor().step();
    }
    return condition();
  }

  void press(unsigned long keySym) {
    test::gl::fakeKey(keySym, true);
    test::gl::fakeKey(keySym, false);
    test::gl::settle([this] { frame(); }, 0.15);
  }

  // Widget coordinates: y upwards from the bottom left of the window.
  void moveTo(float x, float y) {
    int wx, wy, ww, wh;
    test::gl::windowGeometry(tovel::GL::Ovik::getNativeWindow(), wx, wy, ww, wh);
    test::gl::fakeMotion(wx + int(x), wy + int(float(kHeight) - y));
    test::gl::settle([this] { frame(); }, 0.1);
  }
  void button(bool down) {
    test::gl::fakeButton(1, down);
    test::gl::settle([this] { frame(); }, 0.1);
  }
  void clickOn(const tovel::UI::Widget& widget) {
    const kesh::Rectangle& a = widget.getGlobalArea();
    moveTo(a.position.x + a.size.x / 2, a.position.y + a.size.y / 2);
    button(true);
    button(false);
  }
  tovel::UI::Button* findButton(tovel::UI::Widget& root, const std::string& text) {
    if (auto* b = dynamic_cast<tovel::UI::Button*>(&root); b && b->getText() == text)
      return b;
    for (tovel::UI::Widget* child : root.getChildren())
      if (tovel::UI::Button* found = findButton(*child, text))
        return found;
    return nullptr;
  }
  tovel::UI::Button* findButton(const std::string& text) {
    for (tovel::UI::Widget* root : tovel::UI::Widget::getRoots())
      if (tovel::UI::Button* found = findButton(*root, text))
        return found;
    return nullptr;
  }
};

}  // namespace

TEST_F(EditorGL, tabShowsAndHidesTheInterfaceAndTheTitleFollows) {
  ASSERT_TRUE(Editor::create(""));
  EXPECT_FALSE(editor().isInterfaceVisible());
  EXPECT_EQ(Context::get()->getTitle(), "Demo");
  EXPECT_TRUE(editor().willQuitAtEnd());
  press(XK_Tab);
  EXPECT_TRUE(editor().isInterfaceVisible());
  EXPECT_EQ(Context::get()->getTitle(), "Demo - Tovel Editor");
  EXPECT_FALSE(editor().willQuitAtEnd());
  // "Maali" hides it too; then the show plays past its end.
  clickOn(*findButton("Maali"));
  EXPECT_FALSE(editor().isInterfaceVisible());
  EXPECT_EQ(Context::get()->getTitle(), "Demo");
  EXPECT_TRUE(editor().step()) << "a show of duration 0 goes on once the interface was shown";
}

TEST_F(EditorGL, transportKeysOnThePreviewMoveTheClock) {
  ASSERT_TRUE(Editor::create(""));
  Timeline& timeline = *editor().getTimeline();
  ASSERT_TRUE(timeline.createEffect(*EffectType::find("Clear screen")));
  EXPECT_EQ(editor().getShow().getDuration(), 10.0);
  int paused = 0, resumed = 0;
  editor().pausedSignal.connectFunction([&] { ++paused; });
  editor().resumedSignal.connectFunction([&] { ++resumed; });

  editor().setTime(5);
  press(XK_Left);
  EXPECT_DOUBLE_EQ(editor().getTime(), 4.0);
  press(XK_Right);
  press(XK_Right);
  EXPECT_DOUBLE_EQ(editor().getTime(), 6.0);
  press(XK_End);
  EXPECT_DOUBLE_EQ(editor().getTime(), 9.99);
  press(XK_Home);
  EXPECT_DOUBLE_EQ(editor().getTime(), 0.0);
  editor().setTime(0.4);
  press(XK_Left);  // asks for -0.6: the clock holds at 0
  editor().step();
  EXPECT_DOUBLE_EQ(editor().getTime(), 0.0);
  press(XK_space);
  press(XK_space);
  EXPECT_EQ(resumed, 1);  // the clock starts paused: the first Space resumes
  EXPECT_EQ(paused, 1);
}

TEST_F(EditorGL, timeLabelShowsMinutesSecondsAndHundredths) {
  ASSERT_TRUE(Editor::create(""));
  Effect* long200 = EffectType::find("Null effect")->createEffect("");
  editor().getShow().getRoot().addChild(long200);
  long200->setDuration(200);
  editor().setTime(75.4321);
  editor().step();
  EXPECT_EQ(editor().getTimeLabel()->getText(), "1:15.43 / 3:20.00");
}

TEST_F(EditorGL, createEffectThenDragItsBarAndHandle) {
  ASSERT_TRUE(Editor::create(""));
  press(XK_Tab);
  tovel::UI::Button* create = findButton("Create Effect");
  ASSERT_TRUE(create);
  clickOn(*create);
  clickOn(*create);
  Effect* first = Effect::find("Clear screen 1");
  ASSERT_TRUE(first);
  ASSERT_TRUE(Effect::find("Clear screen 2"));
  EXPECT_EQ(first->getStart(), 0.0);
  EXPECT_EQ(first->getDuration(), 10.0);

  // The first effect's bar is the first track: drag its middle 3 seconds
  // to the right with shift held, so the start lands on a whole second.
  Timeline& timeline = *editor().getTimeline();
  tovel::UI::Widget* track = timeline.getTracks().front();
  const kesh::Rectangle& area = track->getGlobalArea();
  float m = timeline.getScale();
  float y = area.position.y + area.size.y / 2;
  moveTo(area.position.x + m * 2, y);
  test::gl::fakeKey(XK_Shift_L, true);
  button(true);
  moveTo(area.position.x + m * 2 + 1, y);  // the first motion begins the drag
  for (int i = 1; i <= 6; i++)
    moveTo(area.position.x + m * 2 + m * 0.5f * float(i), y);
  button(false);
  test::gl::fakeKey(XK_Shift_L, false);
  EXPECT_EQ(first->getStart(), 3.0);
  EXPECT_EQ(first->getDuration(), 10.0);

  // The right handle changes the duration only.
  float end = area.position.x + m * 13 + 4;
  moveTo(end, y);
  button(true);
  moveTo(end - 1, y);
  moveTo(end - m, y);
  moveTo(end - 2 * m, y);
  button(false);
  EXPECT_EQ(first->getStart(), 3.0);
  EXPECT_NEAR(first->getDuration(), 8.0, 0.1);
}

TEST_F(EditorGL, savesTheShowToItsFileAndItReadsBack) {
  test::TempDir dir;
  dir.write("edited.show", R"(<show title="Edited"><effect name="kept" type="Clear screen" duration="4"/></show>)");
  kesh::Resource<Show>::addSearchPath(kesh::Path(dir.path()));
  ASSERT_TRUE(Editor::create("edited"));
  Effect* kept = Effect::find("kept");
  ASSERT_TRUE(kept);
  kept->findProperty("Color")->createKey(1.5, "1 0.5 0.25");
  ASSERT_TRUE(editor().getTimeline()->createEffect(*EffectType::find("Null effect")));
  press(XK_Tab);
  // Saving goes through the show page's button.
  test::LogCapture log;
  clickOn(*findButton("Save Show"));  // on a hidden page: nothing
  EXPECT_EQ(test::readFile(dir.file("edited.show")).find("Null effect 1"), std::string::npos);
  ASSERT_TRUE(editor().saveShow());
  std::string saved = test::readFile(dir.file("edited.show"));
  EXPECT_NE(saved.find("<effect name=\"kept\" type=\"Clear screen\" start=\"0.000000\" duration=\"4.000000\" >"),
            std::string::npos)
      << saved;
  EXPECT_NE(saved.find("<key moment=\"1.500000\" value=\"1 0.5 0.25\" />"), std::string::npos) << saved;
  EXPECT_NE(saved.find("name=\"Null effect 1\" type=\"Null effect\""), std::string::npos) << saved;
  EXPECT_TRUE(log.entries().empty());
}
