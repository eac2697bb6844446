#include "FrameCapture.h"
#include "UIFixture.h"

#include <tovel/GL/ScreenCanvas.h>
#include <tovel/UI/Book.h>
#include <tovel/UI/Button.h>
#include <tovel/UI/Canvas.h>
#include <tovel/UI/Layout.h>
#include <tovel/UI/Page.h>

#include <memory>

using namespace tovel::UI;
using namespace test::ui;

namespace {

const RGB kRed{255, 0, 0};

class CanvasTest : public UIFixture {
protected:
  // Clears the window blue, then the widget's canvas red, and reads the
  // window back once the canvas has ended and shows in its place.
  void paint(Canvas& widget) {
    tovel::GL::ScreenCanvas screen;
    screen.begin();
    screen.clearColorBuffer(kesh::ColorRGBA(0, 0, 1, 1));
    screen.end();
    widget.getCanvas().begin();
    widget.getCanvas().clearColorBuffer(kesh::ColorRGBA(1, 0, 0, 1));
    widget.getCanvas().end();
    frame.read();
  }
  // The red pixels form exactly the box from (x0, y0) to (x1, y1).
  void expectRedBox(int x0, int y0, int x1, int y1) {
    EXPECT_EQ(frame.count(kRed, 0, 0, kWidth - 1, kHeight - 1), (x1 - x0 + 1) * (y1 - y0 + 1));
    EXPECT_EQ(frame.count(kRed, x0, y0, x1, y1), (x1 - x0 + 1) * (y1 - y0 + 1));
  }

  FrameCapture frame{kWidth, kHeight};
};

TEST_F(CanvasTest, canvasIsTheWidgetsAreaOfTheWindow) {
  Canvas widget;
  widget.setArea(kesh::Rectangle(100, 50, 200, 100));
  const kesh::Rectangle& viewport = widget.getCanvas().getWindowArea();
  EXPECT_FLOAT_EQ(viewport.position.x, 0.25f);
  EXPECT_FLOAT_EQ(viewport.position.y, 50.f / 300);
  EXPECT_FLOAT_EQ(viewport.size.x, 0.5f);
  EXPECT_FLOAT_EQ(viewport.size.y, 100.f / 300);
  paint(widget);
  frame.save("canvas");
  expectRedBox(100, 50, 299, 149);
}

TEST_F(CanvasTest, followsItsPlaceInALayout) {
  Book book;
  auto* page = new Page("Timeline Editor");
  book.addChild(*page);
  auto* row = new Layout(HORIZONTAL, true);
  page->addChild(*row);
  row->setBorderSize(3);
  auto* widget = new Canvas();
  auto* side = new Widget();
  side->setSize(kesh::Vector2(100, 10));
  row->addChild(*side);
  row->addChild(*widget);
  row->setChildSize(*widget, 0);
  book.setArea(kesh::Rectangle(0, 0, kWidth, kHeight));
  // The page is the window below the tabs; the canvas is left of the side
  // widget, inside the border.
  const float pageHeight = kHeight - 2 * em;
  // The 9 is three borders of 3: left, between the two children, and right. That leaves 400 - 100
  // - 9 = 291 pixels, so the red spans x = 3 to 293.
  EXPECT_EQ(widget->getGlobalArea(), kesh::Rectangle(3, 3, kWidth - 100 - 9, pageHeight - 6));
  paint(*widget);
  expectRedBox(3, 3, int(kWidth) - 100 - 9 + 2, int(pageHeight) - 6 + 2);

  book.setArea(kesh::Rectangle(0, 0, 300, 200));
  paint(*widget);
  expectRedBox(3, 3, 300 - 100 - 9 + 2, int(200 - 2 * em) - 6 + 2);
}

TEST_F(CanvasTest, drawsNothingNotEvenItsChildren) {
  Canvas widget;
  widget.setArea(kesh::Rectangle(100, 50, 200, 100));
  auto* child = new Button("inside");
  // At (110, 60) in the window, the button would break the blue if the canvas drew its children.
  child->setPosition(kesh::Vector2(10, 10));
  widget.addChild(*child);
  frame.draw();
  EXPECT_EQ(frame.count(kBackground, 0, 0, kWidth - 1, kHeight - 1), int(kWidth * kHeight));
}

}  // namespace

// A widget squeezed to no width has no pixels to draw into: a clear in
// its canvas reaches nothing of the window.
TEST_F(CanvasTest, anAreaOfNoPixelsDrawsNothing) {
  Canvas widget;
  widget.setArea(kesh::Rectangle(100, 50, 0, 100));
  EXPECT_EQ(widget.getCanvas().getPhysicalWidth(), 0u);
  paint(widget);
  EXPECT_EQ(frame.count(kRed, 0, 0, kWidth - 1, kHeight - 1), 0);
}
