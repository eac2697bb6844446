// The editor's number fields with real input (an effect's start and
// duration, a key's time and value, the frame) and the frame steps of
// Shift+Left and Shift+Right. Each change typed or stepped is one step of
// the history; each checks the show or the clock afterwards.
#include "KeyTrackFixture.h"

#include <tovel/UI/Canvas.h>
#include <tovel/UI/NumberField.h>
#include <tovel/show/EditCommands.h>
#include <tovel/show/History.h>

#include <cmath>

using namespace tovel::show;
using namespace tovel::editor;
using tovel::UI::NumberField;

namespace {

// "fade" starts at 1 s and lasts 20; Alpha goes 0, 1, 0 at 2, 6, 10 s of
// its time; "flash" inside it is a bar of that level.
const char* kShow = R"(<show title="Numbers">
  <effect name="fade" type="Image" start="1" duration="20">
    <property name="Image"><key moment="4" value=""/></property>
    <property name="Alpha">
      <key moment="2" value="0"/>
      <key moment="6" value="1"/>
      <key moment="10" value="0"/>
    </property>
    <effect name="flash" type="Clear screen" start="3" duration="8"/>
  </effect>
</show>)";

class EditorNumberFields : public test::editor::KeyTrackFixture {
protected:
  void SetUp() override {
    KeyTrackFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(open("numbers", kShow));
    flash = editor().getShow().findEffect("flash");
    ASSERT_TRUE(flash);
  }
  // Clicks into the field (its number is then selected, so typing
  // replaces it), types and presses Enter.
  void enter(NumberField& field, const std::string& text) {
    const kesh::Rectangle& a = field.getGlobalArea();
    clickAt(a.position.x + tovel::UI::Widget::getEm(), a.position.y + a.size.y / 2);
    ASSERT_EQ(tovel::UI::Widget::getActive(), &field);
    for (char c : text)
      type(c == '.' ? XK_period : c == '-' ? XK_minus : (unsigned long)(unsigned char)c);
    type(XK_Return);
  }
  void clickIn(const kesh::Rectangle& r) { clickAt(r.position.x + r.size.x / 2, r.position.y + r.size.y / 2); }
  std::size_t undos() { return editor().getHistory().getUndoCount(); }

  Effect* flash = nullptr;
};

TEST_F(EditorNumberFields, anEffectsStartAndDurationAreTypedAndStepped) {
  NumberField& start = *editor().getStartField();
  NumberField& duration = *editor().getDurationField();
  frame();
  EXPECT_FALSE(start.isEnabled()) << "nothing selected";
  clickAt(onBar(*flash));
  if (activeMenu())
    type(XK_Escape);
  ASSERT_EQ(timeline().getSelectedEffect(), flash);
  frame();
  ASSERT_TRUE(start.isEnabled());
  EXPECT_EQ(start.getText(), "3");
  EXPECT_EQ(duration.getText(), "8");

  const std::size_t before = undos();
  enter(start, "4.25");
  EXPECT_EQ(flash->getStart(), 4.25);
  EXPECT_EQ(flash->getDuration(), 8.0);
  enter(duration, "2.5");
  EXPECT_EQ(flash->getDuration(), 2.5);
  clickIn(duration.getUpArea());
  type(XK_Up);
  EXPECT_EQ(flash->getDuration(), 2.7);
  EXPECT_EQ(undos(), before + 4) << "each change one step";
  // A text that is no number changes nothing.
  enter(start, "soon");
  EXPECT_EQ(flash->getStart(), 4.25);
  EXPECT_EQ(undos(), before + 4);
  frame();
  EXPECT_EQ(start.getText(), "4.25");

  control(XK_z);
  EXPECT_EQ(flash->getDuration(), 2.6);
  control(XK_z);
  control(XK_z);
  EXPECT_EQ(flash->getDuration(), 8.0);
  EXPECT_EQ(flash->getStart(), 4.25);
  control(XK_z);
  EXPECT_EQ(flash->getStart(), 3.0);
  frame();
  EXPECT_EQ(start.getText(), "3") << "the field follows the undo";
  control(XK_z, true);
  EXPECT_EQ(flash->getStart(), 4.25);
}

TEST_F(EditorNumberFields, aKeysTimeAndValueAreTypedAndStepped) {
  NumberField& time = *editor().getKeyTimeField();
  NumberField& value = *editor().getKeyValueField();
  clickAt(on("Alpha", 6));
  ASSERT_EQ(timeline().getSelectedKeys().size(), 1u);
  PropertyKey& key = *timeline().getSelectedKeys().front();
  frame();
  ASSERT_TRUE(time.isEnabled());
  ASSERT_TRUE(value.isEnabled());
  EXPECT_EQ(time.getText(), "6");
  EXPECT_EQ(value.getText(), "1");

  const std::size_t before = undos();
  enter(time, "7.5");
  EXPECT_EQ(key.getTime(), 7.5);
  EXPECT_EQ(alpha->getKeys()[1], &key) << "still between its neighbours";
  enter(value, "0.4");
  EXPECT_FLOAT_EQ(alpha->getKeyValue(1), 0.4f);
  // The range is the property's: Alpha stops at 1.
  enter(value, "3");
  EXPECT_FLOAT_EQ(alpha->getKeyValue(1), 1.f);
  type(XK_Down);
  EXPECT_FLOAT_EQ(alpha->getKeyValue(1), 0.99f);
  // Past the next key: the key moves in the order and stays selected.
  enter(time, "12");
  EXPECT_EQ(alpha->getKeys()[2], &key);
  EXPECT_EQ(timeline().getSelectedKeys(), std::vector<PropertyKey*>{&key});
  EXPECT_EQ(undos(), before + 5);

  for (int i = 0; i < 5; i++)
    control(XK_z);
  EXPECT_EQ(key.getTime(), 6.0);
  EXPECT_FLOAT_EQ(alpha->getKeyValue(1), 1.f);

  // A text key has no number: the field is off, the text entry is for it.
  clickAt(on("Image", 4));
  frame();
  EXPECT_TRUE(time.isEnabled());
  EXPECT_FALSE(value.isEnabled());
}

// Shift+Right and Shift+Left step one frame of the render's rate from the
// preview; between two frames they go to the one on that side. The frame
// field shows the playhead's frame and seeks to one typed.
TEST_F(EditorNumberFields, framesAreSteppedAndTyped) {
  const double rate = double(Editor::getFrameRate());
  ASSERT_EQ(rate, 60.0);
  editor().setTime(2.0);
  editor().getPreview()->activate();
  holdShift(true);
  type(XK_Right);
  EXPECT_DOUBLE_EQ(editor().getTime(), 121.0 / rate);
  type(XK_Right);
  type(XK_Left);
  type(XK_Left);
  type(XK_Left);
  EXPECT_DOUBLE_EQ(editor().getTime(), 119.0 / rate);
  holdShift(false);
  type(XK_Right);
  EXPECT_NEAR(editor().getTime(), 119.0 / rate + 1.0, 1e-9) << "without Shift, a second";

  editor().setTime(2.004);  // between frames 120 and 121
  holdShift(true);
  type(XK_Left);
  EXPECT_DOUBLE_EQ(editor().getTime(), 2.0);
  editor().setTime(2.004);
  type(XK_Right);
  EXPECT_DOUBLE_EQ(editor().getTime(), 121.0 / rate);
  editor().setTime(0.0);
  type(XK_Left);
  holdShift(false);
  EXPECT_EQ(editor().getTime(), 0.0) << "no frame before the first";

  NumberField& field = *editor().getFrameField();
  editor().setTime(1.5);
  frame();
  EXPECT_EQ(field.getText(), "90");
  enter(field, "150");
  EXPECT_DOUBLE_EQ(editor().getTime(), 2.5);
  clickIn(field.getUpArea());
  EXPECT_DOUBLE_EQ(editor().getTime(), 151.0 / rate);
  EXPECT_EQ(editor().getHistory().getUndoCount(), 0u) << "seeking is no edit";
}

}  // namespace
