// A property follows the music through its track's driver panel, with
// real input: the preview's pixels move with the analysis values, and an
// undo takes the driver away.
#include "KeyTrackFixture.h"

#include <tovel/GL/Canvas.h>
#include <tovel/UI/Button.h>
#include <tovel/UI/Canvas.h>
#include <tovel/UI/Menu.h>
#include <tovel/UI/NumberField.h>
#include <tovel/UI/Popup.h>
#include <tovel/editor/PropertyTrack.h>
#include <tovel/editor/PropertyTrackDriver.h>
#include <tovel/show/Property.h>
#include <tovel/show/Show.h>

#include "XInput.h"

#include <vector>

using namespace tovel::show;
using namespace tovel::editor;
using test::editor::kHeight;
using test::editor::KeyTrackFixture;
using test::editor::kWidth;

namespace {

// "fade" clears the canvas to a dark grey for 20 s; the editor enters it.
const char* kShow = R"(<show title="Listening">
  <effect name="fade" type="Clear screen" start="0" duration="20">
    <property name="Color"><key moment="0" value="0.1 0.1 0.1"/></property>
  </effect>
</show>)";

class PropertyTrackDriverGL : public KeyTrackFixture {
protected:
  void SetUp() override {
    KeyTrackFixture::SetUp();
    open("listening", kShow);
    editor().setTime(1.0);
  }
  // The red of the preview's middle pixel, as the X server shows it, after
  // a frame whose time pass had the level `level`.
  int previewRed(float level) {
    tovel::sound::AnalysisValues values;
    values.level = level;
    editor().getShow().setAnalysis(values);
    frame();
    frame();
    const tovel::GL::PixelBox box = editor().getPreview()->getCanvas().getWindowBox();
    const std::vector<unsigned long> pixels =
        test::gl::windowPixels(tovel::GL::Ovik::getNativeWindow(), int(kWidth), int(kHeight));
    const int x = box.x + box.width / 2, y = box.y + box.height / 2;
    return int((pixels.at(std::size_t((int(kHeight) - 1 - y) * int(kWidth) + x)) >> 16) & 255);
  }
};

}  // namespace

// A right press on the track away from its keys opens the panel; a gain
// typed in waits for an input, choosing "level" makes the colour follow
// it, and an undo takes the driver away again.
TEST_F(PropertyTrackDriverGL, aDriverChosenOnTheTrackMovesThePreview) {
  const int before = previewRed(1.f);
  EXPECT_NEAR(before, 26, 2);
  Property& color = *fade->findProperty("Color");

  moveTo(on("Color", 5.0));
  button(true, 3);
  button(false, 3);
  PropertyTrack& colorTrack = track("Color");
  DriverPanel* panel = colorTrack.getDriverPanel();
  ASSERT_TRUE(panel);
  ASSERT_TRUE(frameUntil([&] { return panel->isShown(); }));

  retype(panel->getGainField(), "2");
  type(XK_Return);
  EXPECT_EQ(panel->getGainField().getValue(), 2.0);
  EXPECT_FALSE(color.isDriven()) << "numbers alone set no driver";

  clickOn(panel->getInputPopup());
  tovel::UI::Menu* menu = activeMenu();
  ASSERT_TRUE(menu && menu->isShown());
  clickAt(itemCentre(*menu, "level"));
  ASSERT_TRUE(color.isDriven());
  EXPECT_EQ(color.getDriver().input, DriverInput::LEVEL);
  EXPECT_EQ(color.getDriver().gain, 2.f);

  // 0.1 + 2 × level, for each of red, green and blue.
  EXPECT_NEAR(previewRed(0.f), 26, 2);
  EXPECT_NEAR(previewRed(0.25f), 153, 2);
  EXPECT_NEAR(previewRed(1.f), 255, 1);
  screenshot("driver-panel");

  clickOn(panel->getCloseButton());
  EXPECT_FALSE(panel->isShown());
  control(XK_z);
  EXPECT_FALSE(color.isDriven());
  EXPECT_NEAR(previewRed(1.f), 26, 2);
  control(XK_y);
  EXPECT_EQ(color.getDriver().input, DriverInput::LEVEL);
}
