#pragma once

#include <tovel/UI/Widget.h>
#include <tovel/show/PropertyDriver.h>

namespace tovel::UI {
class Button;
class Layout;
class NumberField;
class Popup;
}  // namespace tovel::UI

namespace tovel::show {
class History;
class Property;
}  // namespace tovel::show

namespace tovel::editor {

// The panel a property track opens (a right press on the track away from
// its keys) to make its property follow the music: a choice of the input
// ("none", "low", "mid", "high", "level", "beat envelope"), its "Gain" and
// "Offset", and the "Minimum" and "Maximum" it is held to. Each change is a
// step of the history (show::edit::SetPropertyDriver); choosing "none"
// removes the driver, and the numbers shown stay for the next choice. A
// bound at the end of its field's range (the property's own range for a
// number, -1000 to 1000 for a point or a colour) is no bound. The panel
// shows the driver as it stands, after an undo too. "Close" hides it.
//
// A root widget, hidden until display(); the track owns it and deletes it
// with itself, before the property and the history go.
class DriverPanel : public UI::Widget {
public:
  DriverPanel(show::Property& property, show::History& history);
  ~DriverPanel() override;

  void draw() const override;
  // Shows the driver as it stands with the panel's top left corner at
  // `corner` (window coordinates), kept inside the window, in front.
  void display(const kesh::Vector2& corner);

  UI::Popup& getInputPopup() const { return *input; }
  UI::NumberField& getGainField() const { return *gain; }
  UI::NumberField& getOffsetField() const { return *offset; }
  UI::NumberField& getMinimumField() const { return *minimum; }
  UI::NumberField& getMaximumField() const { return *maximum; }
  UI::Button& getCloseButton() const { return *close; }

private:
  // The widgets show `driver`; without an input, the numbers keep theirs.
  void showDriver(const show::PropertyDriver& driver);
  // The driver the widgets say.
  show::PropertyDriver read() const;
  void perform();
  void onInput(UI::Popup& popup, unsigned index);
  void onNumber(UI::NumberField& field);
  void onClose(UI::Button& button);

  show::Property& property;
  show::History& history;
  UI::Layout* column = nullptr;
  UI::Popup* input = nullptr;
  UI::NumberField* gain = nullptr;
  UI::NumberField* offset = nullptr;
  UI::NumberField* minimum = nullptr;
  UI::NumberField* maximum = nullptr;
  UI::Button* close = nullptr;
  // What the widgets showed last: a driver changed elsewhere (an undo)
  // differs from it, and is shown at the next frame.
  show::PropertyDriver shown;
};

}  // namespace tovel::editor
