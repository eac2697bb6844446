// "Load Show" and the status line, with real input: a good file replaces
// the show with its title, music and tracks; a missing or broken file
// leaves the edited show as it was and says why in the status line.
#include "EditorFolderFixture.h"

#include <tovel/UI/Entry.h>
#include <tovel/UI/Label.h>
#include <tovel/show/Show.h>

#include "LogCapture.h"
#include "TempDir.h"

#include <unistd.h>

using namespace tovel::show;
using tovel::GL::Context;
using test::editor::EditorFolderFixture;

namespace {

class EditorLoad : public EditorFolderFixture {
protected:
  void SetUp() override {
    EditorFolderFixture::SetUp();
    // The shows share their effect names: each file is its own show.
    dir.write("start.show", R"(<show title="First">
 <effect name="flash" type="Clear screen" duration="4"><effect name="inner" type="Null effect" duration="1"/></effect>
</show>)");
    dir.write("good.show", R"(<show title="Second" music="two.ogg">
 <effect name="flash" type="Clear screen" duration="6"/>
 <effect name="extra" type="Null effect" start="1" duration="2"/>
</show>)");
    dir.write("broken.show", R"(<show title="Broken"><effect name="flash" type="Clear screen">)");
  }
};

TEST_F(EditorLoad, loadShowReplacesTheShowOrKeepsItAndSaysWhy) {
  test::LogCapture log;
  ASSERT_TRUE(createEditor(kesh::Ptr<Show>(Show::read(kesh::Path("start.show")))));
  showInterface();
  openPage("Show Editor");
  EXPECT_EQ(editor().getPathEntry()->getText(), "start.show");
  EXPECT_EQ(status(), "");
  Show* first = &editor().getShow();

  struct Failure {
    const char* path;
    const char* reason;
  };
  const Failure failures[] = {
      {"missing.show", "Error: Cannot load show missing.show: not a file"},
      {"broken.show", "Error: Failed to parse XML"},
  };
  for (const Failure& f : failures) {
    load(f.path);
    EXPECT_EQ(&editor().getShow(), first) << f.path;
    EXPECT_EQ(editor().getShow().getTitle(), "First") << f.path;
    EXPECT_TRUE(editor().getShow().findEffect("inner")) << f.path;
    EXPECT_EQ(status().rfind(f.reason, 0), 0u) << status();
    EXPECT_EQ(editor().getTitleEntry()->getText(), "First");
  }
  screenshot("editor-load-failed");

  load("good.show");
  Show& second = editor().getShow();
  EXPECT_EQ(second.getTitle(), "Second");
  EXPECT_EQ(second.getMusicPath().asString(), "two.ogg");
  EXPECT_EQ(second.getPath().asString(), "good.show");
  EXPECT_FALSE(second.findEffect("inner"));
  EXPECT_EQ(editor().getTitleEntry()->getText(), "Second");
  EXPECT_EQ(editor().getMusicEntry()->getText(), "two.ogg");
  EXPECT_EQ(Context::get()->getTitle(), "Second - Tovel Editor");
  EXPECT_EQ(editor().getTime(), 0.0);
  openPage("Timeline Editor");
  EXPECT_EQ(childNames(), (std::vector<std::string>{"flash", "extra"}));
  screenshot("editor-loaded");
  // The new show plays: its clock runs to its own length.
  EXPECT_EQ(editor().getPlayer().getDuration(), 6.0);
}

}  // namespace
