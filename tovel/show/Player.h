#pragma once

#include <kesh/Ptr.h>
#include <kesh/Signal.h>
#include <kesh/Timer.h>
#include <kesh/Trackable.h>

namespace tovel::sound {
class SoundStream;
}

namespace tovel::GL {
class Context;
}

namespace tovel::show {

class Show;

// Plays one show: owns the show, the clock it plays against and the
// show's music. The clock leads; the music only follows it (pause, resume,
// seek). Needs no widget: the editor drives a player, and a player alone
// plays a show full screen.
class Player : public kesh::Trackable {
public:
  // Takes the show; the clock stands paused at 0 and no music plays yet.
  explicit Player(kesh::Ptr<Show> show);
  ~Player() override;
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  Show& getShow() const { return *show; }
  // Puts another show in place of this one: the old show's music stops and
  // the old show is deleted, the clock goes back to 0 (paused or running
  // as before), and when sound was started the new show's music plays.
  void setShow(kesh::Ptr<Show> newShow);

  // Starts the sound layer and plays the show's music from the clock's
  // time, following the clock from then on. True when sound runs, or the
  // show names no music; false when sound could not start (the player
  // then plays silently).
  [[nodiscard]] bool startMusic();
  // Stops and closes the music, then the sound layer; harmless when
  // nothing was started.
  void stopMusic();

  // Moves the clock (negative times hold it at 0) and emits
  // timeChangedSignal; getTime() answers the time given until the next
  // readClock().
  void setTime(double newTime);
  void togglePause();
  bool isPaused() const { return timer.isPaused(); }
  double getTime() const { return time; }
  // The show's length; the clock may run past it.
  double getDuration() const;
  bool hasEnded() const { return time >= getDuration(); }

  // Reads the clock into getTime(). While looping, a running clock that
  // reaches the end of the show's loop region from before it or from the
  // end itself goes back to the region's start (as setTime does, so the
  // music follows), by what it ran past the end. A clock already past the
  // end runs on.
  void readClock();
  // Looping is on or off whether or not the show has a region; it acts
  // only while one is set. Off for a new player.
  void setLooping(bool on) { looping = on; }
  bool isLooping() const { return looping; }
  // The time pass: brings every effect to getTime() (times before 0 count
  // as 0) and prepares the active ones. Once per frame, outside any canvas.
  void advance();
  // Renders the show into the current canvas.
  void render();

  // Plays from the current time until the show ends or the window closes,
  // drawing each frame over the whole window of `context`.
  void play(GL::Context& context);

  kesh::Signal0<void> timeChangedSignal;
  kesh::Signal0<void> pausedSignal;
  kesh::Signal0<void> resumedSignal;

private:
  // Opens and plays the current show's music; false when it cannot.
  bool openMusic();
  void closeMusic();

  kesh::Ptr<Show> show;
  kesh::Timer timer;
  double time = 0.0;
  bool soundStarted = false;
  sound::SoundStream* musicStream = nullptr;
  int musicChannel = -1;
  // Whether the music follows the clock: only while it plays.
  bool following = false;
  bool looping = false;
};

}  // namespace tovel::show
