// Undo, redo, save and autosave with real input: edits made with the
// mouse (a bar drag, a delete from the menu, a key made on a track) come
// back with Ctrl+Z and go again with Ctrl+Shift+Z and Ctrl+Y; the window
// title marks a show that differs from its file; Ctrl+S saves; quitting
// with unsaved edits writes them beside the show, and opening a show with
// a newer autosave says so. Each is checked on the show or the files.
#include "EditorFixture.h"

#include <tovel/UI/Entry.h>
#include <tovel/UI/Label.h>
#include <tovel/show/History.h>
#include <tovel/show/Property.h>
#include <tovel/show/Show.h>
#include <tovel/show/ShowCodec.h>

#include <kesh/MemoryStream.h>

#include "LogCapture.h"
#include "TempDir.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace tovel::show;
using tovel::GL::Context;
using test::editor::EditorFixture;

namespace {

// "outer" holds "inner" (a Clear screen with a "Color" key) and stands
// before "late".
const char* kShow = R"(<show title="Undo">
  <effect name="outer" type="Null effect" start="2" duration="12">
    <effect name="inner" type="Clear screen" start="1" duration="6">
      <property name="Color"><key moment="0" value="1 0 0"/></property>
    </effect>
  </effect>
  <effect name="late" type="Null effect" start="4" duration="6"/>
</show>)";

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class EditorUndo : public EditorFixture {
protected:
  void SetUp() override {
    EditorFixture::SetUp();
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    dir.write("undo.show", kShow);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
  }
  void TearDown() override {
    test::gl::fakeKey(XK_Control_L, false);
    EXPECT_EQ(chdir(cwd), 0);
    EditorFixture::TearDown();
  }

  void open() {
    ASSERT_TRUE(createEditor(kesh::Ptr<Show>(Show::read(kesh::Path("undo.show")))));
    showInterface();
  }
  // The show as the codec writes it.
  std::string showText() {
    ShowCodec codec;
    kesh::MemoryStream out;
    EXPECT_TRUE(codec.write(out, editor().getShow()));
    return std::string(out.getBytes());
  }
  Effect* find(const std::string& name) { return editor().getShow().findEffect(name); }
  std::string windowTitle() {
    frame();
    return Context::get()->getTitle();
  }
  std::string status() {
    frame();
    return editor().getStatusLine()->getText();
  }

  char cwd[4096] = {};
  test::TempDir dir;
};

TEST_F(EditorUndo, controlZAndRedoKeysAfterRealEdits) {
  open();
  const std::string original = showText();
  EXPECT_EQ(windowTitle(), "Undo - Tovel Editor");

  // A drag of the middle of "late" two seconds to the right: one step
  // however many motions it took.
  Effect& late = *find("late");
  const kesh::Vector2 from = onBar(late);
  drag(from, kesh::Vector2(from.x + 2.f * timeline().getScale(), from.y), 6);
  const double movedStart = late.getStart();
  EXPECT_GT(movedStart, 5.5);
  EXPECT_EQ(editor().getHistory().getUndoCount(), 1u);
  EXPECT_EQ(windowTitle(), "Undo* - Tovel Editor");

  // "outer" with its subtree, deleted from its menu.
  Effect* outer = find("outer");
  chooseFromContextMenu(onBar(*outer), "Delete");
  EXPECT_EQ(find("outer"), nullptr);
  EXPECT_EQ(find("inner"), nullptr);
  EXPECT_EQ(childNames(), (std::vector<std::string>{"late"}));
  EXPECT_EQ(timeline().getSelectedEffect(), nullptr);

  control(XK_z);
  EXPECT_EQ(childNames(), (std::vector<std::string>{"outer", "late"})) << "back in its place";
  EXPECT_EQ(find("outer"), outer);
  ASSERT_TRUE(find("inner"));
  EXPECT_EQ(find("inner")->findProperty("Color")->getKeys().size(), 1u);
  EXPECT_EQ(timeline().getSelectedEffect(), outer) << "the selection comes back";
  EXPECT_EQ(editor().getNameEntry()->getText(), "outer");
  screenshot("undo-delete-undone");
  control(XK_z);
  EXPECT_EQ(late.getStart(), 4.0);
  EXPECT_EQ(showText(), original);
  EXPECT_EQ(windowTitle(), "Undo - Tovel Editor") << "back where the file is";
  EXPECT_FALSE(editor().undo()) << "nothing older";

  control(XK_z, true);
  EXPECT_EQ(late.getStart(), movedStart);
  control(XK_y);
  EXPECT_EQ(find("outer"), nullptr);
  EXPECT_EQ(windowTitle(), "Undo* - Tovel Editor");

  // A key made by a drag on the level's property track is one step too;
  // being a new edit, it drops the delete that was undone.
  control(XK_z);
  timeline().setParent(*find("inner"));
  Property& color = *find("inner")->findProperty("Color");
  tovel::UI::Widget* track = timeline().getTracks().front();
  const kesh::Rectangle& a = track->getGlobalArea();
  const float x0 = a.position.x + 3.f * timeline().getScale();
  drag(kesh::Vector2(x0, a.position.y + a.size.y / 2), kesh::Vector2(x0 + timeline().getScale(), a.position.y + a.size.y / 2));
  ASSERT_EQ(color.getKeys().size(), 2u);
  EXPECT_GT(color.getKeys()[1]->getTime(), 3.5);
  control(XK_z);
  EXPECT_EQ(color.getKeys().size(), 1u);
  control(XK_y);
  EXPECT_EQ(color.getKeys().size(), 2u);
  control(XK_y);
  EXPECT_TRUE(find("outer")) << "nothing left to redo";
  EXPECT_EQ(color.getKeys().size(), 2u);
}

// Edits from the buttons, menus and entries undo one by one, also when
// the level shown is the effect an undo takes away.
TEST_F(EditorUndo, createRenameMoveAndUndoFromInsideTheLevel) {
  open();
  const std::string original = showText();
  clickOn(*findButton("Create Effect"));
  ASSERT_EQ(childNames(), (std::vector<std::string>{"outer", "late", "Clear screen 1"}));
  Effect* made = find("Clear screen 1");
  clickAt(onBar(*made));
  clickOn(*editor().getNameEntry());
  type(XK_End);
  typeText("x");
  type(XK_Return);
  EXPECT_EQ(made->getName(), "Clear screen 1x");
  chooseFromContextMenu(onBar(*made), "Move Up");
  EXPECT_EQ(childNames(), (std::vector<std::string>{"outer", "Clear screen 1x", "late"}));
  chooseFromContextMenu(onBar(*made), "Enter");
  EXPECT_EQ(timeline().getParent(), made);
  EXPECT_EQ(editor().getHistory().getUndoCount(), 3u);

  control(XK_z);
  EXPECT_EQ(childNames(), (std::vector<std::string>{"outer", "late", "Clear screen 1x"}));
  EXPECT_EQ(timeline().getSelectedEffect(), made);
  control(XK_z);
  EXPECT_EQ(made->getName(), "Clear screen 1");
  EXPECT_EQ(editor().getNameEntry()->getText(), "Clear screen 1");
  // The level shown goes with the effect: the timeline shows the top.
  timeline().setParent(*made);
  control(XK_z);
  EXPECT_EQ(find("Clear screen 1"), nullptr);
  EXPECT_EQ(timeline().getParent(), &editor().getShow().getRoot());
  EXPECT_EQ(childNames(), (std::vector<std::string>{"outer", "late"}));
  EXPECT_EQ(showText(), original);
  for (int i = 0; i < 3; i++)
    control(XK_y);
  EXPECT_EQ(childNames(), (std::vector<std::string>{"outer", "Clear screen 1x", "late"}));
  EXPECT_EQ(find("Clear screen 1x"), made);
}

// Ctrl+S writes the file and clears the mark; edits after it are written
// beside the show when Escape quits, the show file untouched; opening the
// show again, at start-up or with "Load Show", notices the newer autosave.
TEST_F(EditorUndo, saveAutosaveAndItsNotice) {
  test::LogCapture log;
  open();
  Effect& late = *find("late");
  const kesh::Vector2 from = onBar(late);
  drag(from, kesh::Vector2(from.x + 2.f * timeline().getScale(), from.y));
  EXPECT_EQ(windowTitle(), "Undo* - Tovel Editor");
  control(XK_s);
  EXPECT_EQ(windowTitle(), "Undo - Tovel Editor");
  const std::string saved = showText();
  EXPECT_EQ(fileText("undo.show"), saved);

  chooseFromContextMenu(onBar(*find("outer")), "Delete");
  EXPECT_EQ(windowTitle(), "Undo* - Tovel Editor");
  const std::string unsaved = showText();
  key(XK_Escape, true);
  key(XK_Escape, false);
  EXPECT_FALSE(editor().step()) << "Escape ends the loop";
  EXPECT_EQ(fileText("undo.show"), saved) << "the show file is never touched";
  EXPECT_EQ(fileText("undo.show.autosave"), unsaved);
  EXPECT_TRUE(log.contains("Unsaved edits written to undo.show.autosave")) << testing::PrintToString(log.texts());

  destroyEditor();
  open();
  EXPECT_EQ(status(), "Warning: Autosave undo.show.autosave is newer than the show");
  screenshot("undo-autosave-notice");
  EXPECT_EQ(showText(), saved) << "the show itself is what was saved";

  // A show with no autosave says nothing; loading ours again says it.
  dir.write("other.show", R"(<show title="Other"/>)");
  openPage("Show Editor");
  editor().getPathEntry()->setText("other.show");
  clickOn(*findButton("Load Show"));
  EXPECT_EQ(editor().getShow().getTitle(), "Other");
  log.clear();
  editor().getPathEntry()->setText("undo.show");
  clickOn(*findButton("Load Show"));
  EXPECT_EQ(editor().getShow().getTitle(), "Undo");
  EXPECT_EQ(status(), "Warning: Autosave undo.show.autosave is newer than the show");
  EXPECT_EQ(log.texts().size(), 1u) << testing::PrintToString(log.texts());
  EXPECT_FALSE(editor().getHistory().canUndo()) << "loading clears the history";

  // Saved again, the show is newer than its autosave: no notice.
  control(XK_s);
  log.clear();
  destroyEditor();
  open();
  EXPECT_TRUE(log.texts().empty()) << testing::PrintToString(log.texts());
}

// Unsaved edits are written when a close request ends the loop too; with
// no edits nothing is written.
TEST_F(EditorUndo, closeRequestWritesUnsavedEditsOnly) {
  open();
  // The window manager's request, as a close button sends it.
  test::gl::sendCloseRequest(tovel::GL::Ovik::getNativeWindow());
  EXPECT_TRUE(frameUntil([&] { return !editor().step(); }));
  EXPECT_FALSE(kesh::Path("undo.show.autosave").exists()) << "nothing to keep";
  destroyEditor();

  open();
  chooseFromContextMenu(onBar(*find("late")), "Delete");
  const std::string unsaved = showText();
  test::gl::sendCloseRequest(tovel::GL::Ovik::getNativeWindow());
  EXPECT_TRUE(frameUntil([&] { return !editor().step(); }));
  EXPECT_EQ(fileText("undo.show.autosave"), unsaved);
  EXPECT_EQ(fileText("undo.show"), kShow);
}

}  // namespace
