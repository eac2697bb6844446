// The editor's files with real input: Save Show writes where the show path
// entry names and says so; a save or an autosave that fails says why and
// loses nothing (Load Show, Escape); an autosave opens as a show; a save
// over a file changed by someone else asks first; Escape closes what is
// open before it quits.
#include "EditorFolderFixture.h"

#include <tovel/UI/Canvas.h>
#include <tovel/UI/Entry.h>
#include <tovel/UI/Label.h>
#include <tovel/UI/List.h>
#include <tovel/UI/Popup.h>
#include <tovel/show/History.h>
#include <tovel/show/Marker.h>
#include <tovel/show/Show.h>
#include <tovel/editor/EffectTrack.h>

#include "LogCapture.h"
#include "TempDir.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

using namespace tovel::show;
using test::editor::EditorFolderFixture;

namespace {

const char* kStart = R"(<show title="First">
 <effect name="flash" type="Clear screen" duration="20"/>
</show>)";
const char* kOther = R"(<show title="Second">
 <effect name="other" type="Null effect" duration="6"/>
</show>)";

class EditorFiles : public EditorFolderFixture {
protected:
  void SetUp() override {
    EditorFolderFixture::SetUp();
    dir.write("start.show", kStart);
    dir.write("other.show", kOther);
  }

  void open(const char* path = "start.show") {
    ASSERT_TRUE(createEditor(kesh::Ptr<Show>(Show::read(kesh::Path(path)))));
    showInterface();
  }
  // An edit with one key: M on the preview adds a marker at the playhead.
  void edit() {
    clickOn(*editor().getPreview());
    const std::size_t before = editor().getShow().getMarkers().size();
    type(XK_m);
    ASSERT_EQ(editor().getShow().getMarkers().size(), before + 1);
    ASSERT_TRUE(editor().isModified());
  }
  // Types a path into the show path entry (on the show page), leaving the
  // keyboard there.
  void typePath(const std::string& path) {
    openPage("Show Editor");
    tovel::UI::Entry& entry = *editor().getPathEntry();
    retype(entry, path);
    ASSERT_EQ(entry.getText(), path);
  }
  void press(const char* button) { clickOn(*findButton(button)); }
  bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

// The path entry names where Save Show writes: a new path is a "save as",
// the show's file from then on; the loaded file stays as it was. Ctrl+S
// says where it wrote too.
TEST_F(EditorFiles, saveShowWritesThePathTheEntryNamesAndSaysWhere) {
  open();
  edit();
  typePath("copy.show");
  press("Save Show");
  EXPECT_EQ(status(), "Saved copy.show");
  EXPECT_EQ(test::readFile("start.show"), kStart);
  EXPECT_TRUE(contains(test::readFile("copy.show"), "Marker 1"));
  EXPECT_EQ(editor().getShow().getPath().asString(), "copy.show");
  EXPECT_FALSE(editor().isModified());
  screenshot("files-saved-as");

  openPage("Timeline Editor");
  edit();
  editor().getStatusLine()->setText(std::string());
  control(XK_s);
  EXPECT_EQ(status(), "Saved copy.show");
  EXPECT_TRUE(contains(test::readFile("copy.show"), "Marker 2"));
  EXPECT_EQ(test::readFile("start.show"), kStart);
}

// A failed save shows its own cause in the status line, not only the
// summary logged after it, and the show stays unsaved for another try.
struct FailedSave {
  const char* name;
  const char* path;
  int error;  // the cause, as strerror gives it
  bool sizeLimit;
};
const FailedSave kFailedSaves[] = {
    {"folderIsAFile", "plain/x.show", ENOTDIR, false},
    {"fileTooLarge", "big.show", EFBIG, true},
};
class EditorFailedSave : public EditorFiles, public ::testing::WithParamInterface<FailedSave> {};

TEST_P(EditorFailedSave, saysWhyInTheStatusLine) {
  dir.write("plain", "a file, not a folder");
  open();
  edit();
  typePath(GetParam().path);
  // A file-size limit as a full disk would fail: writes past it give
  // EFBIG once the signal that would end the process is ignored.
  rlimit old = {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  void (*oldHandler)(int) = nullptr;
  if (GetParam().sizeLimit) {
    oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit small = {16, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  }
  control(XK_s);
  if (GetParam().sizeLimit) {
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, oldHandler);
  }
  const std::string text = status();
  EXPECT_EQ(text.rfind("Error: ", 0), 0u) << text;
  EXPECT_TRUE(contains(text, std::strerror(GetParam().error))) << text;
  EXPECT_FALSE(contains(text, "Unable to write resource with any known codec")) << text;
  EXPECT_TRUE(editor().isModified());
  EXPECT_EQ(editor().getShow().getPath().asString(), "start.show");
  EXPECT_FALSE(std::filesystem::exists("big.show"));
}
INSTANTIATE_TEST_SUITE_P(, EditorFailedSave, ::testing::ValuesIn(kFailedSaves),
                         [](const auto& info) { return std::string(info.param.name); });

// Load Show over unsaved edits writes them to the autosave first and says
// so; when that fails it loads nothing, says why, and a second press
// loads without them. The new show's status line has none of the old
// show's messages.
TEST_F(EditorFiles, loadShowKeepsUnsavedEditsFirst) {
  test::LogCapture log;
  open();
  edit();
  typePath("other.show");
  press("Load Show");
  EXPECT_EQ(editor().getShow().getTitle(), "Second");
  EXPECT_EQ(status(), "Warning: Unsaved edits of the previous show written to start.show.autosave");
  EXPECT_TRUE(contains(test::readFile("start.show.autosave"), "Marker 1"));
  EXPECT_EQ(test::readFile("start.show"), kStart);
  screenshot("files-load-kept");

  // The autosave cannot be written where a folder stands in its way.
  std::filesystem::create_directory("other.show.autosave");
  openPage("Timeline Editor");
  edit();
  typePath("start.show");
  press("Load Show");
  EXPECT_EQ(editor().getShow().getTitle(), "Second") << "nothing loaded";
  const std::string refused = status();
  EXPECT_TRUE(contains(refused, std::strerror(EISDIR))) << refused;
  EXPECT_TRUE(contains(refused, "Load Show again loads it without them")) << refused;
  EXPECT_TRUE(editor().isModified());
  screenshot("files-load-refused");
  press("Load Show");
  EXPECT_EQ(editor().getShow().getTitle(), "First");
  EXPECT_FALSE(editor().isModified());
  // No word of the old show: its refusal is gone from the status line.
  EXPECT_EQ(status(), "Warning: Autosave start.show.autosave is newer than the show");
  typePath("other.show");
  press("Load Show");
  EXPECT_EQ(status(), "") << "the old show's warning went with it";
}

// An autosave is a show file: Load Show opens it, and saving it under the
// show's own name recovers the edits. Unsaved edits made before it is
// loaded are not written over it.
TEST_F(EditorFiles, anAutosaveLoadsAndRecovers) {
  open();
  edit();
  key(XK_Escape, true);
  key(XK_Escape, false);
  EXPECT_FALSE(editor().step());
  destroyEditor();
  const std::string autosave = test::readFile("start.show.autosave");

  open();
  edit();
  edit();
  typePath("start.show.autosave");
  press("Load Show");
  EXPECT_EQ(status(),
            "Error: Unsaved edits would replace start.show.autosave, not loaded; "
            "Load Show again loads it without them");
  EXPECT_EQ(test::readFile("start.show.autosave"), autosave);
  press("Load Show");
  EXPECT_EQ(editor().getShow().getTitle(), "First");
  ASSERT_EQ(editor().getShow().getMarkers().size(), 1u);
  EXPECT_EQ(editor().getAutosavePath().asString(), "start.show.autosave") << "edits of it go back into it";
  typePath("start.show");
  press("Save Show");
  EXPECT_EQ(status(), "Saved start.show");
  EXPECT_TRUE(contains(test::readFile("start.show"), "Marker 1"));
}

// Someone else changed the show's file since it was read: a save asks
// before it overwrites that, and the second save writes.
TEST_F(EditorFiles, aSaveOverAFileChangedOnDiskAsksFirst) {
  open();
  edit();
  const std::string theirs = R"(<show title="Theirs"/>)";
  dir.write("start.show", theirs);
  // Live reload sees the change first and leaves the edited show.
  ASSERT_TRUE(frameUntil([&] { return contains(status(), "not reloaded"); }));
  control(XK_s);
  EXPECT_EQ(status(), "Warning: start.show changed on disk since it was read; save again to overwrite it");
  EXPECT_EQ(test::readFile("start.show"), theirs);
  EXPECT_TRUE(editor().isModified());
  control(XK_s);
  EXPECT_EQ(status(), "Saved start.show");
  EXPECT_TRUE(contains(test::readFile("start.show"), "Marker 1"));
  // The editor's own save is no change: the next one writes at once.
  edit();
  control(XK_s);
  EXPECT_EQ(status(), "Saved start.show");
}

// Quitting with edits that cannot be written anywhere does not quit: the
// status line says why, and a second Escape quits; a save elsewhere puts
// the edits on disk, and then Escape quits at once.
TEST_F(EditorFiles, escapeWithEditsNowhereOnDiskWaitsForASecondEscape) {
  std::filesystem::create_directory("start.show.autosave");
  for (bool saveElsewhere : {false, true}) {
    open();
    edit();
    // Full screen: the interface comes back to say it.
    type(XK_Tab);
    ASSERT_FALSE(editor().isInterfaceVisible());
    type(XK_Escape);
    EXPECT_TRUE(editor().step()) << "still running";
    EXPECT_TRUE(editor().isInterfaceVisible());
    const std::string refused = status();
    EXPECT_TRUE(contains(refused, std::strerror(EISDIR))) << refused;
    EXPECT_TRUE(contains(refused, "Escape again quits without them")) << refused;
    screenshot("files-quit-refused");
    if (saveElsewhere) {
      typePath("saved.show");
      control(XK_s);
      EXPECT_EQ(status(), "Saved saved.show");
      type(XK_Escape);
      EXPECT_TRUE(editor().step()) << "the first Escape leaves the entry";
    }
    key(XK_Escape, true);
    key(XK_Escape, false);
    EXPECT_FALSE(editor().step()) << (saveElsewhere ? "saved elsewhere" : "the second Escape");
    destroyEditor();
  }
  EXPECT_TRUE(contains(test::readFile("saved.show"), "Marker 1"));
}

// Escape closes the innermost thing open: a menu, then the entry being
// typed in; only on the preview, or with nothing left to close, it quits.
TEST_F(EditorFiles, escapeClosesAMenuLeavesAnEntryAndOnlyThenQuits) {
  open();
  // A context menu on an effect's bar, and a popup's menu.
  for (bool popup : {false, true}) {
    if (popup) {
      clickOn(*editor().getPathPopup());
    } else {
      moveTo(onBar(*editor().getShow().findEffect("flash")));
      button(true, 3);
      button(false, 3);
    }
    tovel::UI::Menu* menu = activeMenu();
    ASSERT_TRUE(menu && menu->isShown()) << popup;
    type(XK_Escape);
    EXPECT_FALSE(menu->isShown()) << popup;
    EXPECT_TRUE(editor().step()) << popup;
  }

  // An entry being typed in: Escape leaves it for the preview, the show
  // as it was.
  tovel::UI::Entry& name = *editor().getNameEntry();
  clickAt(onBar(*editor().getShow().findEffect("flash")));
  clickOn(name);
  ASSERT_EQ(tovel::UI::Widget::getActive(), &name);
  typeText("x");
  type(XK_Escape);
  EXPECT_EQ(tovel::UI::Widget::getActive(), static_cast<tovel::UI::Widget*>(editor().getPreview()));
  EXPECT_TRUE(editor().step());
  EXPECT_TRUE(editor().getShow().findEffect("flash"));

  // On another page, the page takes the keyboard.
  openPage("Show Editor");
  clickOn(*editor().getTitleEntry());
  type(XK_Escape);
  EXPECT_NE(tovel::UI::Widget::getActive(), editor().getTitleEntry());
  EXPECT_TRUE(editor().step());

  // With nothing left to close, Escape quits.
  type(XK_Escape);
  EXPECT_FALSE(editor().step());
}

// A new effect starts at the playhead, in the level's own time, and is
// selected.
TEST_F(EditorFiles, aNewEffectStartsAtThePlayheadSelected) {
  dir.write("nested.show", R"(<show title="Nested">
 <effect name="outer" type="Null effect" start="5" duration="30"/>
</show>)");
  open("nested.show");
  editor().setTime(12.0);
  frame();
  tovel::UI::List& types = *editor().getTypeList();
  for (unsigned i = 0; i < types.getItemCount(); i++)
    if (types.getItem(i)->asString() == "Null effect")
      types.setSelection(i);
  press("Create Effect");
  Effect* top = editor().getShow().findEffect("Null effect 1");
  ASSERT_TRUE(top);
  EXPECT_EQ(top->getStart(), 12.0);
  EXPECT_EQ(timeline().getSelectedEffect(), top);
  EXPECT_EQ(editor().getNameEntry()->getText(), "Null effect 1");

  chooseFromContextMenu(onBar(*editor().getShow().findEffect("outer")), "Enter");
  ASSERT_EQ(timeline().getParent(), editor().getShow().findEffect("outer"));
  press("Create Effect");
  Effect* inner = editor().getShow().findEffect("Null effect 2");
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->getParent(), editor().getShow().findEffect("outer"));
  EXPECT_EQ(inner->getStart(), 7.0) << "12 s of the show is 7 s into outer";
  EXPECT_EQ(timeline().getSelectedEffect(), inner);
}

// A new effect whose track comes below the tracks in view is scrolled to:
// its whole bar shows.
TEST_F(EditorFiles, aNewEffectBelowTheTracksInViewIsScrolledTo) {
  std::string show = R"(<show title="Many">)";
  for (int i = 0; i < 40; i++)
    show += "\n <effect name=\"e" + std::to_string(i) + R"(" type="Null effect" duration="30"/>)";
  dir.write("many.show", show + "\n</show>");
  open("many.show");
  editor().setTime(3.0);
  frame();
  press("Create Effect");
  Effect* made = editor().getShow().findEffect("Clear screen 1");
  ASSERT_TRUE(made);
  tovel::editor::EffectTrack* track = trackOf(*made);
  ASSERT_TRUE(track && track->getParent());
  const kesh::Rectangle& inside = track->getGlobalArea();
  const kesh::Rectangle& panel = track->getParent()->getGlobalArea();
  EXPECT_GE(inside.position.y, panel.position.y);
  EXPECT_LE(inside.position.y + inside.size.y, panel.position.y + panel.size.y);
}

}  // namespace
