// The status line names the cause of a failure, with real input: the first
// error of a burst stands before what follows from it, and what reading the
// show said before the editor was there reaches it too.
#include "EditorFolderFixture.h"

#include <tovel/UI/Entry.h>
#include <tovel/UI/Label.h>
#include <tovel/show/Show.h>

#include "LogCapture.h"
#include "TempDir.h"

#include <unistd.h>

using namespace tovel::show;
using test::editor::EditorFolderFixture;

namespace {

class EditorStatus : public EditorFolderFixture {
protected:
  void SetUp() override {
    EditorFolderFixture::SetUp();
    dir.write("start.show", R"(<show title="First"><effect name="flash" type="Clear screen" duration="4"/></show>)");
    dir.write("unknown-type.show", "<show title=\"Bad\">\n\n<effect name=\"a\" type=\"Foo\"/></show>");
    dir.write("unknown-property.show",
              "<show title=\"Bad\">\n<effect name=\"a\" type=\"Clear screen\">\n<property name=\"Colour\"/>"
              "</effect></show>");
    dir.write("missing-image.show", R"(<show title="Pictures"><effect name="pic" type="Image" duration="4">
 <property name="Image"><key moment="0" value="nowhere"/></property></effect></show>)");
    dir.write("typo.show", "<show title=\"Typo\">\n<effect name=\"a\" type=\"Clear screen\" duraton=\"5\"/></show>");
  }
};

TEST_F(EditorStatus, showsTheCauseWithItsFileAndLine) {
  test::LogCapture log;
  ASSERT_TRUE(createEditor(kesh::Ptr<Show>(Show::read(kesh::Path("start.show")))));
  showInterface();
  openPage("Show Editor");
  const std::pair<const char*, const char*> failures[] = {
      {"unknown-type.show", "Error: Effect type Foo does not exist (unknown-type.show:3)"},
      {"unknown-property.show", "Error: Effect a does not have property Colour (unknown-property.show:3)"},
  };
  for (const auto& [path, reason] : failures) {
    load(path);
    EXPECT_EQ(status(), reason);
    // What followed the cause was logged all the same.
    EXPECT_TRUE(log.contains("Failed to parse XML: parsing aborted (" + std::string(path) + ":3)")) << path;
  }
}

// A save that fails shows the system's reason with the path, not only
// "Unable to write resource with any known codec", which follows it.
TEST_F(EditorStatus, showsWhyASaveFailed) {
  test::LogCapture log;
  ASSERT_TRUE(createEditor(kesh::Ptr<Show>(Show::read(kesh::Path("start.show")))));
  showInterface();
  EXPECT_FALSE(kesh::Resource<Show>::save(kesh::Path("start.show/copy.show"), editor().getShow()));
  EXPECT_EQ(status(), "Error: Failed to open file start.show/copy.show: Not a directory");
  EXPECT_TRUE(log.contains("Unable to write resource with any known codec"));
}

TEST_F(EditorStatus, namesAMissingImageOfTheShowItStartsWith) {
  test::LogCapture log;
  kesh::Ptr<Show> show(Show::read(kesh::Path("missing-image.show")));
  ASSERT_TRUE(show);
  ASSERT_TRUE(createEditor(std::move(show)));
  showInterface();
  EXPECT_EQ(status(), "Error: Cannot find image nowhere for texture");
  screenshot("editor-status-missing-image");
}

// The start-up says what reading the show said before what came later
// (the program warns "Running without sound" right after the editor is
// made).
TEST_F(EditorStatus, keepsTheFirstWarningOfTheStart) {
  test::LogCapture log;
  kesh::Ptr<Show> show(Show::read(kesh::Path("typo.show")));
  ASSERT_TRUE(show);
  EXPECT_EQ(show->findEffect("a")->getDuration(), 0.0);
  ASSERT_TRUE(createEditor(std::move(show)));
  kesh::Log::warning("Running without sound");
  showInterface();
  EXPECT_EQ(status(), "Warning: Unknown attribute duraton of effect ignored (typo.show:2)");
  // A frame later, the next entry is shown.
  kesh::Log::warning("Running without sound");
  EXPECT_EQ(status(), "Warning: Running without sound");
}

}  // namespace
