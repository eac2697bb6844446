#pragma once

#include <tovel/UI/Widget.h>

#include <string>
#include <vector>

namespace tovel::editor {

// The key table (getKeyHelp) drawn over the editor: the chords of each
// place under a heading naming it, the keys in one column and what they
// do in the next. A root of its own, hidden at first, owned by the editor;
// it never takes the keyboard, so the keys it lists go on working while it
// is shown. fitTo centres it in the window and sizes it to its text.
class KeyHelpPanel : public UI::Widget {
public:
  KeyHelpPanel();

  void draw() const override;
  // Centres the panel in a window of this size, no larger than the window.
  void fitTo(float windowWidth, float windowHeight);

  // The lines as drawn, top to bottom: a heading has empty `keys`.
  struct Line {
    std::string keys;
    std::string text;
  };
  static std::vector<Line> getLines();

private:
  // Where the second column starts, from the panel's left edge.
  float keysWidth = 0.f;
};

}  // namespace tovel::editor
