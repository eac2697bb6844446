// The key table over the editor with real input: F1 and the "?" button
// show it, Escape, F1 and a click close it, and it fits the small windows
// people edit in. Checks the pixels the window shows.
#include "EditorFixture.h"

#include <tovel/UI/Canvas.h>
#include <tovel/UI/Menu.h>
#include <tovel/UI/Popup.h>
#include <tovel/UI/Renderer.h>
#include <tovel/editor/KeyChords.h>
#include <tovel/editor/KeyHelpPanel.h>
#include <tovel/show/EffectType.h>

#include "XInput.h"

#include <set>

using namespace tovel::editor;
using test::editor::EditorFixture;
using test::editor::kHeight;
using test::editor::kWidth;

namespace {

class EditorHelp : public EditorFixture {
protected:
  void SetUp() override {
    EditorFixture::SetUp();
    ASSERT_TRUE(createEditor(""));
    ASSERT_TRUE(timeline().createEffect(*tovel::show::EffectType::find("Null effect")));
    showInterface();
  }

  KeyHelpPanel& panel() { return *editor().getHelpPanel(); }

  // What the window shows inside the panel's area, whether it is shown or
  // not; the clock is paused, so the editor beneath stands still.
  std::vector<unsigned long> panelPixels() {
    frame();
    const std::vector<unsigned long> all =
        test::gl::windowPixels(tovel::GL::Ovik::getNativeWindow(), int(kWidth), int(kHeight));
    const kesh::Rectangle& a = panel().getGlobalArea();
    std::vector<unsigned long> inside;
    for (int y = int(kHeight - a.position.y - a.size.y); y < int(kHeight - a.position.y); y++)
      for (int x = int(a.position.x); x < int(a.position.x + a.size.x); x++)
        inside.push_back(all.at(std::size_t(y) * kWidth + std::size_t(x)));
    return inside;
  }
};

TEST_F(EditorHelp, f1ShowsTheTableOverTheEditorAndEscapeOrF1ClosesIt) {
  const std::vector<unsigned long> before = panelPixels();
  type(XK_F1);
  ASSERT_TRUE(editor().isHelpVisible());
  screenshot("editor-help");
  const std::vector<unsigned long> shown = panelPixels();
  ASSERT_EQ(shown.size(), before.size());
  std::size_t changed = 0;
  for (std::size_t i = 0; i < shown.size(); i++)
    changed += shown[i] != before[i];
  EXPECT_GT(changed, shown.size() / 3) << "the panel covers what it stands over, the preview too";
  // A frame and lines of text: more than the frame's colour and its edge.
  EXPECT_GT(std::set<unsigned long>(shown.begin(), shown.end()).size(), 2u);

  // The keys it lists go on working under it.
  ASSERT_TRUE(editor().isPaused());
  editor().getPreview()->activate();
  type(XK_space);
  EXPECT_FALSE(editor().isPaused());
  type(XK_space);
  ASSERT_TRUE(editor().isPaused());

  // Escape closes the help first, and nothing else: the editor stays.
  type(XK_Escape);
  EXPECT_FALSE(editor().isHelpVisible());
  EXPECT_TRUE(editor().isInterfaceVisible());
  EXPECT_TRUE(editor().step()) << "Escape closed the help, it did not quit";
  editor().setTime(0.0);
  EXPECT_EQ(panelPixels(), before) << "the editor as it was";

  type(XK_F1);
  EXPECT_TRUE(editor().isHelpVisible());
  type(XK_F1);
  EXPECT_FALSE(editor().isHelpVisible());
}

TEST_F(EditorHelp, theQuestionButtonTogglesItAndAClickOnItClosesIt) {
  tovel::UI::Button* help = findButton("?");
  ASSERT_TRUE(help);
  EXPECT_TRUE(findButton("Maali")) << "the button keeps its label";
  clickOn(*help);
  EXPECT_TRUE(editor().isHelpVisible());
  clickOn(*help);
  EXPECT_FALSE(editor().isHelpVisible());

  clickOn(*help);
  ASSERT_TRUE(editor().isHelpVisible());
  clickOn(panel());
  EXPECT_FALSE(editor().isHelpVisible());
  // The keyboard went back to the preview.
  EXPECT_EQ(tovel::UI::Widget::getActive(), editor().getPreview());
  type(XK_space);
  EXPECT_FALSE(editor().isPaused());
}

TEST_F(EditorHelp, f1WithTheInterfaceHiddenShowsBothAndTabHidesBoth) {
  type(XK_Tab);
  ASSERT_FALSE(editor().isInterfaceVisible());
  type(XK_F1);
  EXPECT_TRUE(editor().isInterfaceVisible());
  EXPECT_TRUE(editor().isHelpVisible());
  type(XK_Tab);
  EXPECT_FALSE(editor().isInterfaceVisible());
  EXPECT_FALSE(editor().isHelpVisible());
}

// Every line of the table, whole, at the smallest window the editor is
// used in and at a common one; the panel stays inside the window.
TEST_F(EditorHelp, everyLineFitsTheWindow) {
  const tovel::UI::Renderer& renderer = *tovel::UI::Renderer::get();
  const float em = renderer.getEm();
  const std::vector<KeyHelpPanel::Line> lines = KeyHelpPanel::getLines();
  ASSERT_GT(lines.size(), getKeyHelp().size()) << "every line of the table, and headings";
  float keys = 0.f, texts = 0.f;
  for (const KeyHelpPanel::Line& line : lines) {
    if (line.keys.empty()) {
      texts = std::max(texts, renderer.getTextWidth(line.text));
    } else {
      keys = std::max(keys, renderer.getTextWidth(line.keys));
      texts = std::max(texts, renderer.getTextWidth(line.text) + keys + em);
    }
  }
  for (const auto& [width, height] : {std::pair{640.f, 480.f}, std::pair{1280.f, 720.f}}) {
    panel().fitTo(width, height);
    const kesh::Rectangle& a = panel().getArea();
    EXPECT_GE(a.position.x, 0.f) << width;
    EXPECT_GE(a.position.y, 0.f) << width;
    EXPECT_LE(a.position.x + a.size.x, width);
    EXPECT_LE(a.position.y + a.size.y, height);
    EXPECT_GE(a.size.x, texts + 2.f * em) << "the widest line and the margins, at " << width;
    EXPECT_GE(a.size.y, float(lines.size()) * em) << "every line, at " << width;
  }
}

// The preview is copied into the window after the widgets: an open menu
// that reaches over it is drawn again on top, not covered. The grid popup
// of the control bar opens over the preview's corner.
TEST_F(EditorHelp, anOpenMenuStandsOverThePreview) {
  tovel::UI::Popup& grid = *editor().getGridPopup();
  clickOn(grid);
  tovel::UI::Menu& menu = grid.getMenu();
  ASSERT_TRUE(frameUntil([&] { return menu.isShown(); }));
  kesh::Rectangle over = menu.getGlobalArea();
  ASSERT_TRUE(over.clipBy(editor().getPreview()->getGlobalArea())) << "the menu meets the preview";
  ASSERT_GT(over.size.x * over.size.y, 4.f);
  frame();
  const std::vector<unsigned long> all =
      test::gl::windowPixels(tovel::GL::Ovik::getNativeWindow(), int(kWidth), int(kHeight));
  // Inside the menu's frame, where the preview meets it: the menu's own
  // colours, not the paused preview's dark picture.
  const int x = int(over.position.x + over.size.x / 2), y = int(kHeight - over.position.y - over.size.y / 2);
  const unsigned long pixel = all.at(std::size_t(y) * kWidth + std::size_t(x));
  EXPECT_GT((pixel >> 8) & 0xff, 0x80u) << std::hex << pixel;
  type(XK_Escape);
}

}  // namespace
