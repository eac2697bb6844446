#pragma once

#include <tovel/UI/Widget.h>

#include <tovel/GL/ScreenCanvas.h>

namespace tovel::UI {

// A region of the interface that the application renders into: a screen
// canvas whose viewport is this widget's area of the window. The widget
// draws nothing, not even its children; after the widgets are drawn and
// the frame's screen canvas has ended, the application begins getCanvas(),
// renders and ends it.
//
// The viewport follows the widget's own area changes (as a layout sets
// them), divided by the context's window size; keeping the widget inside
// the window is the caller's matter.
class Canvas : public Widget {
public:
  Canvas();
  ~Canvas() override;

  void draw() const override;

  GL::ScreenCanvas& getCanvas() { return canvas; }

private:
  void onAreaChanged(Widget& widget);

  GL::ScreenCanvas canvas;
};

}  // namespace tovel::UI
