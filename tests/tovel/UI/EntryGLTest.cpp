#include "UIFixture.h"

#include <tovel/UI/Entry.h>
#include <tovel/render/Font.h>

#include <tovel/GL/ScreenCanvas.h>

#include <kesh/Timer.h>

#include <GL/gl.h>

#include <memory>

using namespace tovel::UI;
using test::ui::UIFixture;
using Strings = std::vector<std::string>;

namespace {

class EntryTest : public UIFixture {
protected:
  void SetUp() override {
    UIFixture::SetUp();
    entry = std::make_unique<Entry>("ab");
    entry->setPosition(kesh::Vector2(20, 20));
    entry->getTextChangedSignal().connectFunction(
        [this](Entry& e) { log.push_back("text " + e.getText()); }, this);
    entry->getCaretMovedSignal().connectFunction(
        [this](Entry& e) { log.push_back("caret " + std::to_string(e.getCaretPosition())); }, this);
    entry->activate();
  }
  void TearDown() override {
    // The entry goes before the base class tears down. Left to the member's destructor, it would
    // live on past TearDown(), which GoogleTest runs first.
    entry.reset();
    UIFixture::TearDown();
  }
  std::unique_ptr<Entry> entry;
  Strings log;
};

TEST_F(EntryTest, sizeAndStart) {
  EXPECT_EQ(entry->getArea().size, kesh::Vector2(em * 10, em * 1.5f));
  EXPECT_EQ(entry->getCaretPosition(), 0u);
}

TEST_F(EntryTest, backspaceErasesBeforeTheCaretThenMovesIt) {
  entry->setCaretPosition(2);
  // Drops the "caret 2" that the preparation above has logged.
  log.clear();
  type(XK_BackSpace);
  EXPECT_EQ(entry->getText(), "a");
  EXPECT_EQ(log, (Strings{"text a", "caret 1"}));
  log.clear();
  entry->setCaretPosition(0);
  log.clear();
  type(XK_BackSpace);
  EXPECT_TRUE(log.empty());
}

TEST_F(EntryTest, deleteAndCaretKeys) {
  entry->setCaretPosition(2);
  log.clear();
  type(XK_Delete);  // at the end: nothing
  type(XK_Right);   // at the end: nothing
  EXPECT_TRUE(log.empty());
  type(XK_Home);
  type(XK_Delete);
  EXPECT_EQ(entry->getText(), "b");
  type(XK_Left);  // at 0: nothing
  type(XK_End);
  type(XK_Left);
  type(XK_Right);
  // From "ab" with the caret at 2: Home gives "caret 0", Delete gives "text b" and no caret
  // signal, as the caret stays put. Left at 0 is silent, then End, Left and Right give 1, 0, 1.
  EXPECT_EQ(log, (Strings{"caret 0", "text b", "caret 1", "caret 0", "caret 1"}));
}

TEST_F(EntryTest, typingInsertsAtTheCaret) {
  type(XK_x);
  EXPECT_EQ(entry->getText(), "xab");
  EXPECT_EQ(entry->getCaretPosition(), 1u);
  EXPECT_EQ(log, (Strings{"text xab", "caret 1"}));
  type(XK_End);
  type(XK_period);
  EXPECT_EQ(entry->getText(), "xab.");
  EXPECT_EQ(entry->getCaretPosition(), 4u);
}

// Characters from an input method arrive as Unicode: one a byte of the
// text carries becomes that byte (the euro sign is 0x80, é its own byte),
// any other a '?'.
TEST_F(EntryTest, typedCharactersBecomeTheBytesThatCarryThem) {
  for (wchar_t character : {wchar_t(0x20AC), wchar_t(0xE9), wchar_t(0x4E2D)})
    context->getCharacterInputSignal().emit(character);
  EXPECT_EQ(entry->getText(), "\x80\xe9?ab");
}

// A selected text is replaced by the next character, cleared by BackSpace
// or Delete, and kept by neither a caret key nor a click, which only end
// the selection.
TEST_F(EntryTest, aSelectedTextIsReplacedClearedOrLeft) {
  struct Case {
    unsigned long key;
    const char* text;
  };
  for (const Case& c : {Case{XK_x, "x"}, Case{XK_BackSpace, ""}, Case{XK_Delete, ""}, Case{XK_Left, "ab"},
                        Case{XK_End, "ab"}}) {
    SCOPED_TRACE(c.key);
    entry->setText("ab");
    entry->setCaretPosition(2);
    entry->selectAll();
    ASSERT_TRUE(entry->isAllSelected());
    type(c.key);
    EXPECT_EQ(entry->getText(), c.text);
    EXPECT_FALSE(entry->isAllSelected());
  }
  entry->selectAll();
  clickAt(entry->getGlobalArea().position.x + 2, entry->getGlobalArea().position.y + 5);
  EXPECT_FALSE(entry->isAllSelected()) << "a click in the active entry places the caret";
  EXPECT_EQ(entry->getCaretPosition(), 0u);
}

TEST_F(EntryTest, setCaretPositionIsLimitedToTheText) {
  entry->setCaretPosition(99);
  EXPECT_EQ(entry->getCaretPosition(), 2u);
  entry->setCaretPosition(2);
  // 99 is cut to 2 and signalled once; setting 2 again changes nothing and stays silent.
  EXPECT_EQ(log, (Strings{"caret 2"}));
}

TEST_F(EntryTest, clickPlacesTheCaretNearestTheClick) {
  entry->setText("Hello");
  std::vector<tovel::render::Font::GlyphLayout> layouts;
  Renderer::get()->getDefaultFont().getTextLayout("Hello", layouts);
  // An assertion that stops the test, since layouts[2] is read below.
  ASSERT_EQ(layouts.size(), 5u);
  const float left = entry->getGlobalArea().position.x;
  const float y = entry->getGlobalArea().position.y + 5;
  // Just left of the third glyph's pen plus half an em: after two characters.
  clickAt(left + layouts[2].penPosition.x + em * 0.5f - 1, y);
  EXPECT_EQ(entry->getCaretPosition(), 2u);
  // One pixel inside the left edge lies before the text, and the click further down lies near the
  // right edge; they give the two ends, 0 and 5.
  clickAt(left + 1, y + 1);
  EXPECT_EQ(entry->getCaretPosition(), 0u);
  clickAt(left + entry->getArea().size.x - 2, y);
  EXPECT_EQ(entry->getCaretPosition(), 5u);
}

// The caret of the active entry blinks where the next character starts: a
// one-pixel line over the text area's height, shown every other half
// second. After a thin glyph (an "l" is one column of ink) it stands past
// the glyph's spacing, not on its ink.
TEST_F(EntryTest, caretIsAOnePixelLineAfterItsCharacter) {
  for (const char* text : {"ab", "lb"}) {
    SCOPED_TRACE(text);
    entry->setText(text);
    entry->setCaretPosition(1);
    std::vector<tovel::render::Font::GlyphLayout> layouts;
    Renderer::get()->getDefaultFont().getTextLayout(text, layouts);
    ASSERT_EQ(layouts.size(), 2u);
    EXPECT_GT(layouts[1].penPosition.x, layouts[0].area.position.x + layouts[0].area.size.x)
        << "the first glyph's ink ends before the second's pen";
    const kesh::Rectangle& area = entry->getGlobalArea();
    const int x = int(area.position.x + em * 0.5f + layouts[1].penPosition.x);
    const int y = int(area.position.y) + 1;  // the row above the outline, below the text
    tovel::GL::ScreenCanvas canvas;
    int shown = 0, hidden = 0;
    const double start = kesh::Timer::getCurrentTime();
    while ((shown == 0 || hidden == 0) && kesh::Timer::getCurrentTime() - start < 2.0) {
      canvas.begin();
      canvas.clearColorBuffer(kesh::ColorRGBA(0, 0, 1, 1));
      Widget::drawRoots();
      unsigned char row[3 * 4] = {};
      glReadPixels(x - 1, y, 3, 1, GL_RGBA, GL_UNSIGNED_BYTE, row);
      canvas.end();
      if (row[4] == 0 && row[5] == 0 && row[6] == 0) {
        ++shown;
        EXPECT_NE(row[0], 0) << "the caret is wider than one pixel";
        EXPECT_NE(row[8], 0) << "the caret is wider than one pixel";
      } else {
        ++hidden;
      }
    }
    EXPECT_GT(shown, 0);
    EXPECT_GT(hidden, 0);
  }
}

}  // namespace
