#pragma once

#include <kesh/Ptr.h>
#include <kesh/Signal.h>
#include <kesh/Singleton.h>
#include <kesh/Timer.h>
#include <tovel/GL/Key.h>

#include <string>

namespace tovel::demo {

class Show;

// The demo system's main loop and authoring tool. Plays one show against
// its own clock (the music only follows it), draws the show full screen or,
// once Tab shows the interface, the editor around a preview.
class Editor : public kesh::Singleton<Editor>, public kesh::Trackable {
public:
  ~Editor() override;

  // Loads the named show (an empty name makes a new one) and sets up the
  // editor with its clock paused at 0 and its interface hidden. True at
  // once when an editor exists; false when the show cannot be found or no
  // effect type exists.
  static bool create(const std::string& showName);

  // Runs until the user quits, the window closes, or the show ends while
  // the interface has never been shown.
  void run();

  // Moves the clock (negative times hold it at 0) and emits
  // timeChangedSignal; getTime() answers the time given until the next
  // frame reads the clock again.
  void setTime(double newTime);
  void togglePause();
  double getTime() const { return time; }
  bool isPaused() const { return timer.isPaused(); }
  Show& getShow() const { return *show; }

  bool isInterfaceVisible() const { return interfaceVisible; }
  void setInterfaceVisible(bool visible);

  kesh::Signal0<void> musicChangedSignal;
  kesh::Signal0<void> timeChangedSignal;
  kesh::Signal0<void> pausedSignal;
  kesh::Signal0<void> resumedSignal;

private:
  Editor() = default;
  bool init(const std::string& showName);
  void updateTitle();

  bool onCloseRequest();
  void onResized(unsigned width, unsigned height);
  void onKeyPressed(GL::Key key, bool pressed);

  kesh::Ptr<Show> show;
  bool quitAtEnd = true;
  bool quit = false;
  bool interfaceVisible = false;
  kesh::Timer timer;
  double time = 0.0;
};

}  // namespace tovel::demo
