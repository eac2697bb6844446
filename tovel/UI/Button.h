#pragma once

#include <tovel/UI/Widget.h>

#include <string>

namespace tovel::UI {

// Pushable text. Pushed by a release of any mouse button over it after the
// press that made it active, or by space or Enter while active. Sized like
// a label.
class Button : public Widget {
public:
  explicit Button(const std::string& text = "");
  ~Button() override;

  void draw() const override;

  const std::string& getText() const { return text; }
  void setText(const std::string& newText) { text = newText; }

  kesh::Signal1<void, Button&>& getPushedSignal() { return pushedSignal; }

private:
  void onButtonClicked(Widget& widget, const kesh::Vector2& position, unsigned button, bool clicked);
  void onKeyPressed(Widget& widget, GL::Key key, bool pressed);

  kesh::Signal1<void, Button&> pushedSignal;
  std::string text;
};

}  // namespace tovel::UI
