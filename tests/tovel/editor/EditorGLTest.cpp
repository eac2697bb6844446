// The editor in a real window with real input (XTest): showing and hiding
// the interface, the transport keys and buttons, the entries, creating and
// moving effects, and saving through the show page.
#include "EditorFixture.h"

#include <tovel/UI/Canvas.h>
#include <tovel/UI/Entry.h>
#include <tovel/UI/Label.h>
#include <tovel/show/EffectType.h>
#include <tovel/show/Property.h>
#include <tovel/show/Show.h>

#include <kesh/Resource.h>

#include "LogCapture.h"
#include "TempDir.h"

#include <unistd.h>

using namespace tovel::show;
using namespace tovel::editor;
using tovel::GL::Context;
using test::editor::EditorFixture;

namespace {

using EditorGL = EditorFixture;

TEST_F(EditorGL, tabShowsAndHidesTheInterfaceAndTheTitleFollows) {
  ASSERT_TRUE(createEditor(""));
  EXPECT_FALSE(editor().isInterfaceVisible());
  EXPECT_EQ(Context::get()->getTitle(), "Demo");
  EXPECT_TRUE(editor().willQuitAtEnd());
  type(XK_Tab);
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
  ASSERT_TRUE(createEditor(""));
  ASSERT_TRUE(timeline().createEffect(*EffectType::find("Clear screen")));
  EXPECT_EQ(editor().getShow().getDuration(), 10.0);
  int paused = 0, resumed = 0;
  editor().getPlayer().pausedSignal.connectFunction([&] { ++paused; });
  editor().getPlayer().resumedSignal.connectFunction([&] { ++resumed; });

  // The clock stands paused at 0: frames do not move it.
  editor().setTime(5);
  type(XK_Left);
  EXPECT_DOUBLE_EQ(editor().getTime(), 4.0);
  type(XK_Right);
  type(XK_Right);
  EXPECT_DOUBLE_EQ(editor().getTime(), 6.0);
  type(XK_End);
  EXPECT_DOUBLE_EQ(editor().getTime(), 9.99);
  type(XK_Home);
  EXPECT_DOUBLE_EQ(editor().getTime(), 0.0);
  editor().setTime(0.4);
  key(XK_Left, true);  // asks for -0.6: the clock holds at 0
  key(XK_Left, false);
  editor().step();
  EXPECT_DOUBLE_EQ(editor().getTime(), 0.0);
  type(XK_space);
  type(XK_space);
  EXPECT_EQ(resumed, 1);  // the clock starts paused: the first Space resumes
  EXPECT_EQ(paused, 1);
}

TEST_F(EditorGL, timeLabelShowsMinutesSecondsAndHundredths) {
  ASSERT_TRUE(createEditor(""));
  Effect* long200 = EffectType::find("Null effect")->createEffect("").release();
  editor().getShow().getRoot().addChild(long200);
  long200->setDuration(200);
  // The label follows the clock while the interface is shown.
  showInterface();
  editor().setTime(75.4321);
  editor().step();
  EXPECT_EQ(editor().getTimeEntry()->getText(), "1:15.43 / 3:20.00");
}

// "||" pauses and resumes the clock, "|<" sets it to 0.
TEST_F(EditorGL, pauseAndRewindButtons) {
  ASSERT_TRUE(createEditor(""));
  ASSERT_TRUE(timeline().createEffect(*EffectType::find("Null effect")));
  showInterface();
  int paused = 0, resumed = 0, moved = 0;
  editor().getPlayer().pausedSignal.connectFunction([&] { ++paused; });
  editor().getPlayer().resumedSignal.connectFunction([&] { ++resumed; });
  editor().getPlayer().timeChangedSignal.connectFunction([&] { ++moved; });
  ASSERT_TRUE(editor().isPaused());

  clickOn(*findButton("||"));
  EXPECT_FALSE(editor().isPaused());
  EXPECT_EQ(resumed, 1);
  ASSERT_TRUE(frameUntil([&] { return editor().getTime() > 0.2; })) << "the clock runs";
  clickOn(*findButton("||"));
  EXPECT_TRUE(editor().isPaused());
  EXPECT_EQ(paused, 1);
  frame();  // reads the frozen clock
  const double stopped = editor().getTime();
  for (int i = 0; i < 5; i++)
    frame();
  EXPECT_EQ(editor().getTime(), stopped);

  clickOn(*findButton("|<"));
  EXPECT_EQ(moved, 1);
  for (int i = 0; i < 3; i++)
    frame();
  EXPECT_EQ(editor().getTime(), 0.0);
  EXPECT_EQ(editor().getTimeEntry()->getText(), "0:00.00 / 0:10.00");
}

// Enter in the title entry retitles the show and the window; in the music
// entry it sets the music path and tells the listeners; in the name entry
// it renames the selected effect, unless another effect has that name.
TEST_F(EditorGL, entriesApplyOnEnter) {
  ASSERT_TRUE(createEditor(""));
  ASSERT_TRUE(timeline().createEffect(*EffectType::find("Null effect")));
  ASSERT_TRUE(timeline().createEffect(*EffectType::find("Null effect")));
  int musicChanges = 0;
  editor().musicChangedSignal.connectFunction([&] { ++musicChanges; });
  showInterface();

  Effect* first = editor().getShow().findEffect("Null effect 1");
  ASSERT_TRUE(first);
  tovel::UI::Entry& name = *editor().getNameEntry();
  EXPECT_EQ(name.getText(), "Null effect 2") << "a new effect is selected";
  clickAt(onBar(*first));  // a left click selects
  EXPECT_EQ(timeline().getSelectedEffect(), first);
  EXPECT_TRUE(name.isEnabled());
  clickOn(name);
  type(XK_End);
  for (int i = 0; i < 2; i++)
    type(XK_BackSpace);
  typeText("x");
  type(XK_Return);
  EXPECT_EQ(first->getName(), "Null effectx");
  EXPECT_TRUE(editor().getShow().findEffect("Null effectx"));
  type(XK_BackSpace);
  typeText(" 2");
  type(XK_Return);
  EXPECT_EQ(first->getName(), "Null effectx") << "a name in use";
  EXPECT_EQ(childNames(), (std::vector<std::string>{"Null effectx", "Null effect 2"}));

  openPage("Show Editor");
  tovel::UI::Entry& title = *editor().getTitleEntry();
  EXPECT_EQ(title.getText(), "Demo");
  clickOn(title);
  type(XK_End);
  typeText(" two");
  EXPECT_EQ(editor().getShow().getTitle(), "Demo") << "only Enter applies it";
  type(XK_Return);
  EXPECT_EQ(editor().getShow().getTitle(), "Demo two");
  EXPECT_EQ(Context::get()->getTitle(), "Demo two* - Tovel Editor");  // edited, not saved

  tovel::UI::Entry& music = *editor().getMusicEntry();
  clickOn(music);
  typeText("song.ogg");
  EXPECT_EQ(musicChanges, 0);
  type(XK_Return);
  EXPECT_EQ(editor().getShow().getMusicPath().asString(), "song.ogg");
  EXPECT_EQ(musicChanges, 1);
}

TEST_F(EditorGL, createEffectThenDragItsBarAndHandle) {
  ASSERT_TRUE(createEditor(""));
  showInterface();
  tovel::UI::Button* create = findButton("Create Effect");
  ASSERT_TRUE(create);
  clickOn(*create);
  clickOn(*create);
  Effect* first = editor().getShow().findEffect("Clear screen 1");
  ASSERT_TRUE(first);
  ASSERT_TRUE(editor().getShow().findEffect("Clear screen 2"));
  EXPECT_EQ(first->getStart(), 0.0);
  EXPECT_EQ(first->getDuration(), 10.0);

  // Drag the first bar's middle 3 seconds to the right with shift held, so
  // the start lands on a whole second.
  const float m = timeline().getScale();
  const kesh::Vector2 from = onBar(*first, 0.2f);
  holdShift(true);
  drag(from, kesh::Vector2(from.x + 3 * m, from.y), 6);
  holdShift(false);
  EXPECT_EQ(first->getStart(), 3.0);
  EXPECT_EQ(first->getDuration(), 10.0);

  // The right handle changes the duration only.
  const kesh::Vector2 end(onBar(*first, 1.f).x + 4, from.y);
  drag(end, kesh::Vector2(end.x - 2 * m, end.y));
  EXPECT_EQ(first->getStart(), 3.0);
  EXPECT_NEAR(first->getDuration(), 8.0, 0.1);
}

// "Save Show" on the show page writes the show to the file it came from,
// or to "demo.show" in the working folder when it has none, which is then
// the show's file.
struct SaveCase {
  const char* name;
  const char* showName;  // "" for a new show
  const char* file;
};

class SaveShow : public EditorFixture, public ::testing::WithParamInterface<SaveCase> {};

const SaveCase kSaveCases[] = {
    {"toItsOwnFile", "edited", "edited.show"},
    {"toDemoShowWithoutAPath", "", "demo.show"},
};

TEST_P(SaveShow, throughTheShowPage) {
  const SaveCase& c = GetParam();
  test::TempDir dir;
  dir.write("edited.show",
            R"(<show title="Edited"><effect name="kept" type="Clear screen" duration="4"/></show>)");
  kesh::Resource<Show>::addSearchPath(kesh::Path(dir.path()));
  ASSERT_TRUE(createEditor(c.showName));
  const std::string pathBefore = editor().getShow().getPath().asString();
  if (!editor().getShow().findEffect("kept")) {
    Effect* kept = EffectType::find("Clear screen")->createEffect("kept").release();
    editor().getShow().getRoot().addChild(kept);
    kept->setDuration(4);
  }
  editor().getShow().findEffect("kept")->findProperty("Color")->createKey(1.5, "1 0.5 0.25");
  ASSERT_TRUE(timeline().createEffect(*EffectType::find("Null effect")));
  showInterface();

  // The working folder is the temporary one while saving.
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  test::LogCapture log;
  tovel::UI::Button& save = *findButton("Save Show");
  clickOn(save);  // on the hidden page: nothing
  const bool untouched = test::readFile(dir.file(c.file)).find("Null effect 1") == std::string::npos;
  openPage("Show Editor");
  screenshot("editor-show-page");
  clickOn(save);
  ASSERT_EQ(chdir(cwd), 0);

  EXPECT_TRUE(untouched);
  std::string saved = test::readFile(dir.file(c.file));
  EXPECT_NE(saved.find("<effect name=\"kept\" type=\"Clear screen\" start=\"0.000000\" duration=\"4.000000\" >"),
            std::string::npos)
      << saved;
  EXPECT_NE(saved.find("<key moment=\"1.500000\" value=\"1 0.5 0.25\" />"), std::string::npos) << saved;
  EXPECT_NE(saved.find("name=\"Null effect 1\" type=\"Null effect\""), std::string::npos) << saved;
  EXPECT_TRUE(log.entries().empty());
  EXPECT_EQ(editor().getShow().getPath().asString(), pathBefore.empty() ? "demo.show" : pathBefore);
  EXPECT_EQ(editor().getPathEntry()->getText(), editor().getShow().getPath().asString());
}

INSTANTIATE_TEST_SUITE_P(, SaveShow, ::testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The About page names every library the program links.
TEST_F(EditorGL, aboutPageNamesEveryLinkedLibrary) {
  ASSERT_TRUE(createEditor(""));
  showInterface();
  openPage("About Tovel");
  tovel::UI::Page& page = *editor().getBook()->getActivePage();
  tovel::UI::Label* about = find<tovel::UI::Label>(page);
  ASSERT_TRUE(about);
  screenshot("editor-about");
  for (const char* library : {"expat", "libpng", "libjpeg-turbo", "Independent JPEG Group", "zlib", "GLEW", "GLU", "libglvnd", "libX11", "libXrandr",
                              "OpenAL Soft", "libsndfile", "libopenmpt", "aubio", "FFmpeg", "libavformat",
                              "libavcodec", "libswscale", "libswresample", "libavutil"})
    EXPECT_NE(about->getText().find(library), std::string::npos) << library;
}
