// Live reload in the editor: the show's own file reloads when the show has
// no unsaved edits and keeps the playhead; with edits it stays and the
// status line says so; the editor's own save is no change; a broken GLSL
// file shows its error, naming the file, in the status line.
#include "EditorFolderFixture.h"

#include <tovel/GL/Shader.h>
#include <tovel/GL/ShaderProgram.h>
#include <tovel/UI/Label.h>
#include <tovel/show/EditCommands.h>
#include <tovel/show/History.h>
#include <tovel/show/Show.h>

#include <kesh/Ref.h>
#include <kesh/Resource.h>
#include <kesh/Stream.h>

#include <memory>

using namespace tovel::show;
using test::editor::EditorFolderFixture;

namespace {

std::string showText(const char* title) {
  return std::string("<show title=\"") + title + R"(">
 <effect name="flash" type="Clear screen" duration="10"/>
</show>)";
}

// As an editor saves: a new file renamed over the old one.
void replaceFile(const std::string& path, const std::string& text) {
  ASSERT_TRUE(kesh::writeFileAtomically(kesh::Path(path), [&](kesh::Stream& stream) {
    return stream.write(text.data(), text.size()) == text.size();
  }));
}

class EditorReload : public EditorFolderFixture {
protected:
  // What the status line says now, without another frame: the reloads
  // here are awaited frame by frame.
  std::string status() { return editor().getStatusLine()->getText(); }
};

TEST_F(EditorReload, theShowFileReloadsOnlyWithoutUnsavedEdits) {
  dir.write("demo.show", showText("First"));
  ASSERT_TRUE(createEditor(kesh::Ptr<Show>(Show::read(kesh::Path("demo.show")))));
  showInterface();
  editor().setTime(3.0);
  frame();

  replaceFile("demo.show", showText("Second"));
  ASSERT_TRUE(frameUntil([&] { return editor().getShow().getTitle() == "Second"; }));
  EXPECT_EQ(editor().getTime(), 3.0);
  EXPECT_TRUE(editor().isPaused());
  frame();
  EXPECT_EQ(status(), "Reloaded demo.show");

  // An unsaved edit: the file's change is not taken.
  editor().getHistory().perform(std::make_unique<edit::SetShowTitle>(editor().getShow(), "Edited"));
  replaceFile("demo.show", showText("Third"));
  ASSERT_TRUE(frameUntil([&] { return status() != "Reloaded demo.show"; }));
  EXPECT_EQ(status(), "Warning: Show file changed on disk; it has unsaved edits, so it was not reloaded");
  EXPECT_EQ(editor().getShow().getTitle(), "Edited");
  screenshot("editor-reload-refused");

  // A save over the change asks first; the second writes. The editor's
  // own save is no change on disk: the steps stay.
  EXPECT_FALSE(editor().saveShow());
  frame();
  EXPECT_EQ(status(), "Warning: demo.show changed on disk since it was read; save again to overwrite it");
  EXPECT_EQ(test::readFile("demo.show"), showText("Third"));
  ASSERT_TRUE(editor().saveShow());
  test::gl::settle([&] { frame(); }, 0.5);
  EXPECT_EQ(editor().getHistory().getUndoCount(), 1u);
  EXPECT_EQ(editor().getShow().getTitle(), "Edited");

  // Saved, the show takes the next change again.
  replaceFile("demo.show", showText("Fourth"));
  EXPECT_TRUE(frameUntil([&] { return editor().getShow().getTitle() == "Fourth"; }));
}

TEST_F(EditorReload, aBrokenShaderShowsItsErrorInTheStatusLine) {
  dir.write("quad.vs", "void main() { gl_Position = ftransform(); }\n");
  dir.write("quad.fs", "void main() { gl_FragColor = vec4(1.0); }\n");
  dir.write("quad.program", R"(<program version="1"><vertex-shader name="quad"/><fragment-shader name="quad"/></program>)");
  ASSERT_TRUE(createEditor(std::string()));
  showInterface();
  kesh::Ref<tovel::GL::ShaderProgram> program(tovel::GL::ShaderProgram::load("quad"));
  ASSERT_TRUE(program);

  dir.write("quad.fs", "void main() { gl_FragColor = vec4(1.0) }\n");
  ASSERT_TRUE(frameUntil([&] { return status().rfind("Error: Cannot reload", 0) == 0; }));
  EXPECT_EQ(status().rfind("Error: Cannot reload ./quad.fs: Failed to compile GLSL shader: ", 0), 0u) << status();
  screenshot("editor-reload-shader-error");

  dir.write("quad.fs", "void main() { gl_FragColor = vec4(0.5); }\n");
  EXPECT_TRUE(frameUntil([&] { return status() == "Reloaded ./quad.fs"; })) << status();
  program = nullptr;
}

}  // namespace
