#pragma once

#include <kesh/Ptr.h>
#include <kesh/Trackable.h>

#include <string>

namespace tovel::UI {
class Button;
class Entry;
class Label;
class Layout;
}  // namespace tovel::UI

namespace tovel::show {
class Player;
}

namespace tovel::video {
class ShowRenderer;
}

namespace tovel::editor {

// The show page's render controls: an entry for the output file, a
// "Render" button and a progress line. A render runs a slice at a time
// inside the editor's frames (step()), so the window keeps answering; it
// covers the whole show at the window's size and 60 fps. While it runs
// the button reads "Stop" and stops it, keeping the frames done. The
// player's clock is paused for the render and put back afterwards.
//
// The widgets belong to the layout they were added to; the panel only
// points at them and must go before them.
class RenderPanel : public kesh::Trackable {
public:
  // The frames per second it writes.
  static constexpr unsigned FRAME_RATE = 60;

  RenderPanel(show::Player& player, UI::Layout& column);
  ~RenderPanel() override;

  // Renders frames for up to `budgetSeconds` (at least one frame), then
  // returns. Call once per editor frame, outside any canvas.
  void step(double budgetSeconds = 0.04);

  // Starts a render into the entry's file; false (with the reason in the
  // progress line) when it cannot start.
  bool start();
  // Ends a running render, keeping what was rendered.
  void stop();
  bool isRendering() const { return renderer.get() != nullptr; }

  UI::Entry* getFileEntry() const { return fileEntry; }
  UI::Button* getButton() const { return button; }
  UI::Label* getProgressLabel() const { return progress; }

private:
  void onButton(UI::Button& button);
  // Closes the output and gives the player its clock back.
  void end();

  show::Player& player;
  UI::Entry* fileEntry = nullptr;
  UI::Button* button = nullptr;
  UI::Label* progress = nullptr;
  kesh::Ptr<video::ShowRenderer> renderer;
  double savedTime = 0.0;
  bool wasPaused = true;
};

}  // namespace tovel::editor
