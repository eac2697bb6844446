// The show page's "Render" button: it renders the whole show into the
// file the entry names a slice at a time while the editor keeps running
// frames, shows its progress, can be stopped, and gives the clock back.
#include "Command.h"
#include "EditorFixture.h"
#include "TempDir.h"

#include <tovel/UI/Entry.h>
#include <tovel/UI/Label.h>
#include <tovel/editor/RenderPanel.h>
#include <tovel/show/ShowCodec.h>

using test::editor::EditorFixture;
using tovel::editor::Editor;

namespace {

class EditorRenderGL : public EditorFixture {
protected:
  // A show of `seconds` in one colour.
  void createShortEditor(double seconds) {
    std::string path = dir.write("short.show", "<show title=\"Short\">\n <effect name=\"e\" type=\"Clear screen\" duration=\"" +
                                                   std::to_string(seconds) +
                                                   "\"><property name=\"Color\"><key moment=\"0\" value=\"1 0.5 0\"/></property></effect>\n</show>\n");
    kesh::Ptr<tovel::show::Show> show = tovel::show::Show::read(kesh::Path(path));
    ASSERT_TRUE(show);
    ASSERT_TRUE(createEditor(std::move(show)));
    ASSERT_NO_FATAL_FAILURE(showInterface());
    ASSERT_NO_FATAL_FAILURE(openPage("Show Editor"));
  }

  tovel::editor::RenderPanel& panel() { return *editor().getRenderPanel(); }

  test::TempDir dir;
};

}  // namespace

TEST_F(EditorRenderGL, renderButtonRendersTheWholeShowBetweenFramesWithProgress) {
  ASSERT_NO_FATAL_FAILURE(createShortEditor(2.0));
  editor().setTime(0.25);
  panel().getFileEntry()->setText(dir.file("edit.mp4"));
  tovel::UI::Button* render = findButton("Render");
  ASSERT_TRUE(render);
  clickOn(*render);
  ASSERT_TRUE(panel().isRendering()) << panel().getProgressLabel()->getText();
  EXPECT_EQ(render->getText(), "Stop");

  // Each editor frame renders a slice of at most 40 ms; the label follows.
  // 120 frames at 800x600 with their encoding take far longer than one
  // slice on any machine, so the render must span several frames.
  std::vector<std::string> seen;
  int frames = 0;
  ASSERT_TRUE(frameUntil([&] {
    ++frames;
    const std::string& text = panel().getProgressLabel()->getText();
    if (seen.empty() || seen.back() != text)
      seen.push_back(text);
    return !panel().isRendering();
  }));
  screenshot("editor-render-done");
  EXPECT_GT(frames, 1) << "the render ran inside one frame";
  EXPECT_EQ(panel().getProgressLabel()->getText(),
            "Rendered 120 frames into '" + dir.file("edit.mp4") + "'");
  EXPECT_EQ(render->getText(), "Render");
  EXPECT_DOUBLE_EQ(editor().getTime(), 0.25);
  EXPECT_TRUE(editor().isPaused());

  // 2 s at 60 fps at the window's size.
  std::string probe = test::runCommand("ffprobe -v error -count_frames -show_entries stream=codec_name,width,height,"
                                       "nb_read_frames -of default=nw=1 " + test::shellQuote(dir.file("edit.mp4")));
  EXPECT_EQ(probe, "codec_name=h264\nwidth=800\nheight=600\nnb_read_frames=120\n");
}

TEST_F(EditorRenderGL, stopKeepsTheFramesDoneAndAFailureIsShown) {
  ASSERT_NO_FATAL_FAILURE(createShortEditor(60.0));
  panel().getFileEntry()->setText(dir.file("long.mkv"));
  tovel::UI::Button* render = findButton("Render");
  ASSERT_TRUE(render);
  clickOn(*render);
  ASSERT_TRUE(panel().isRendering());
  ASSERT_TRUE(frameUntil([&] { return panel().getProgressLabel()->getText().rfind("Rendering frame 0 ", 0) != 0; }));
  clickOn(*render);
  EXPECT_FALSE(panel().isRendering());
  const std::string& text = panel().getProgressLabel()->getText();
  ASSERT_EQ(text.rfind("Stopped after ", 0), 0u) << text;
  int done = std::atoi(text.c_str() + 14);
  EXPECT_GT(done, 0);
  EXPECT_LT(done, 3600);
  std::string probe = test::runCommand("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of "
                                       "csv=p=0 " + test::shellQuote(dir.file("long.mkv")));
  EXPECT_EQ(probe, std::to_string(done) + "\n");

  panel().getFileEntry()->setText(dir.file("missing/out.mp4"));
  clickOn(*render);
  EXPECT_FALSE(panel().isRendering());
  EXPECT_EQ(panel().getProgressLabel()->getText().rfind("Render failed: cannot write '", 0), 0u)
      << panel().getProgressLabel()->getText();
}
