#pragma once

#include <tovel/UI/Renderer.h>
#include <tovel/UI/Widget.h>

#include <string>

namespace tovel::UI {

// Static text, no frame or background. Sized once by its constructor:
// em × 2 plus the text's width (em × 3 for no text) by em × 2.
class Label : public Widget {
public:
  explicit Label(const std::string& text = "");
  ~Label() override;

  void draw() const override;

  const std::string& getText() const { return text; }
  // Neither resizes the label nor emits anything.
  void setText(const std::string& newText);
  void setText(const char* format, ...) __attribute__((format(printf, 2, 3)));
  const Alignment& getAlignment() const { return alignment; }
  void setAlignment(const Alignment& newAlignment) { alignment = newAlignment; }

private:
  std::string text;
  Alignment alignment;
};

}  // namespace tovel::UI
