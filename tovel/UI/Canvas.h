#pragma once

#include <tovel/UI/Widget.h>

#include <tovel/GL/InsetCanvas.h>

namespace tovel::UI {

// A region of the interface that the application renders into: a canvas
// that draws offscreen at the size of this widget's area of the window and
// is copied there when it ends (GL::InsetCanvas), so that what is drawn
// sees the same pixels as on a whole target of that size. The widget
// draws nothing, not even its children; after the widgets are drawn and
// the frame's screen canvas has ended, the application begins getCanvas(),
// renders and ends it.
//
// The canvas's area follows the widget's own area changes (as a layout
// sets them), divided by the context's window size; keeping the widget inside
// the window is the caller's matter.
class Canvas : public Widget {
public:
  Canvas();
  ~Canvas() override;

  void draw() const override;

  GL::InsetCanvas& getCanvas() { return canvas; }

private:
  void onAreaChanged(Widget& widget);

  GL::InsetCanvas canvas;
};

}  // namespace tovel::UI
