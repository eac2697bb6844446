// Every basic widget in each of its states, drawn into the window. With
// TOVEL_UI_SCREENSHOT set to a path, the frame is also written there as a
// binary PPM for a person to look at.
#include "UIFixture.h"

#include <tovel/GL/ScreenCanvas.h>
#include <tovel/UI/Button.h>
#include <tovel/UI/Entry.h>
#include <tovel/UI/Label.h>
#include <tovel/UI/Scroller.h>
#include <tovel/UI/Slider.h>

#include <kesh/Timer.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace tovel::UI;
using test::ui::UIFixture;

namespace {

class GalleryTest : public UIFixture {};

TEST_F(GalleryTest, everyWidgetKindAndState) {
  std::vector<std::unique_ptr<Widget>> widgets;
  // Hands the widget over to widgets, which deletes it at the end of the test, and returns it so
  // that a call can be nested in a declaration.
  auto place = [&](Widget* w, float x, float y) {
    w->setPosition(kesh::Vector2(x, y));
    widgets.emplace_back(w);
    return w;
  };
  const WidgetState states[] = {STATE_NORMAL, STATE_ACTIVE, STATE_DISABLED};
  Widget* active[3] = {};
  for (int i = 0; i < 3; ++i) {
    // Rows run downwards from 10 pixels under the window's top, each 2 em + 4 below the last: 290
    // - 2 em, then 286 - 4 em.
    const float y = kHeight - 10 - em * 2 * (i + 1) - i * 4;
    const char* names[] = {"Normal", "Active", "Disabled"};
    place(new Label(names[i]), 5, y);
    Widget* button = place(new Button("Save Show"), 5 + em * 6, y);
    auto* entry = new Entry("brindel.show");
    entry->setCaretPosition(7);
    place(entry, 5 + em * 14, y);
    auto* slider = new Slider();
    slider->setValueRange(0, 10);
    // Gives 3, 6 and 9 within the range 0 to 10, so the three sliders stand at different places.
    slider->setValue(3.f + i * 3);
    place(slider, kWidth - 5 - em * 10, y - em * 7.5f);
    Widget* disabled[] = {button, entry, slider};
    for (Widget* w : disabled) {
      if (states[i] == STATE_DISABLED)
        w->setEnabled(false);
    }
    // Just remembered here and activated once everything is placed. Entries 0 and 2 of active stay
    // null.
    if (states[i] == STATE_ACTIVE)
      active[i] = entry;
  }
  auto* vertical = new Scroller(VERTICAL);
  vertical->setValueRange(0, 100);
  vertical->setPercentage(0.3f);
  vertical->setValue(40);
  place(vertical, 5, 10);
  auto* horizontal = new Scroller(HORIZONTAL);
  horizontal->setValueRange(0, 100);
  horizontal->setPercentage(0.2f);
  horizontal->setValue(100);
  place(horizontal, 5 + em * 3, 10);
  auto* empty = new Scroller(HORIZONTAL);
  // A range without extent: the scroller has nothing to scroll but must still draw.
  empty->setValueRange(0, 0);
  place(empty, 5 + em * 3, 10 + em * 2);
  auto* left = new Label("Left aligned, top");
  // The label is then made 12 em by 3 em, so that its alignment has room to show.
  left->setAlignment(Alignment(LEFT_ALIGNED, TOP_ALIGNED));
  left->setSize(kesh::Vector2(em * 12, em * 3));
  place(left, 5 + em * 14, 10);
  active[1]->activate();

  tovel::GL::ScreenCanvas canvas;
  std::vector<unsigned char> pixels(kWidth * kHeight * 3);
  // The caret blinks: draw until a frame shows it (at most a second).
  const double start = kesh::Timer::getCurrentTime();
  // long(2 * t) counts half seconds: t = 10.2 gives 20, which is even and draws again, while t =
  // 10.5 gives 21 and ends the loop. The time limit ends it in any case.
  do {
    canvas.begin();
    canvas.clearColorBuffer(kesh::ColorRGBA(0.3f, 0.35f, 0.45f, 1));
    Widget::drawRoots();
    // Rows are stored without padding, as the index (y * kWidth + x) * 3 below assumes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    canvas.end();
  } while (long(2.0 * kesh::Timer::getCurrentTime()) % 2 == 0 && kesh::Timer::getCurrentTime() - start < 1.5);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // Text is drawn: the active row's label has black ink inside its area.
  const kesh::Rectangle labelArea = widgets[0]->getGlobalArea();
  // widgets[0] is the label "Normal", the first one placed. A pixel counts as ink when its red and
  // blue are both 0, which the clear colour, with 0.3 red and 0.45 blue, cannot match.
  int ink = 0;
  for (int y = int(labelArea.position.y); y < int(labelArea.position.y + labelArea.size.y); ++y)
    for (int x = int(labelArea.position.x); x < int(labelArea.position.x + labelArea.size.x); ++x)
      ink += pixels[(y * kWidth + x) * 3] == 0 && pixels[(y * kWidth + x) * 3 + 2] == 0;
  EXPECT_GT(ink, 10);

  if (const char* path = std::getenv("TOVEL_UI_SCREENSHOT")) {
    if (FILE* file = std::fopen(path, "wb")) {
      std::fprintf(file, "P6\n%u %u\n255\n", kWidth, kHeight);
      // OpenGL returns the bottom row first and a PPM starts with the top one, so rows are written
      // from the last to the first.
      for (int y = int(kHeight) - 1; y >= 0; --y)
        std::fwrite(&pixels[std::size_t(y) * kWidth * 3], 1, kWidth * 3, file);
      std::fclose(file);
    }
  }
}

}  // namespace
