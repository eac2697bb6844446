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
// show's music. Pause, resume and seeks go from the clock to the music.
// While the music plays and the sound layer can tell where it is heard,
// the running clock keeps to it (see readClock), so a sound card whose
// clock runs fast or slow does not take the music away from the picture;
// otherwise the clock runs on the system clock. Needs no widget: the
// editor drives a player, and a player alone plays a show full screen.
class Player : public kesh::Trackable {
public:
  // Takes the show; the clock stands paused at 0 and no music plays yet.
  explicit Player(kesh::Ptr<Show> show);
  // The same, with the system clock read from `systemClock` (seconds,
  // never running backwards): tests drive time themselves.
  Player(kesh::Ptr<Show> show, kesh::Timer::Clock systemClock);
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

  // Reads the clock into getTime(). Once per frame: a running clock that
  // follows the music is kept to it here. It moves on by the system clock's
  // time since the last reading, give or take a correction of at most 2 %
  // of it towards where the music is heard, so the picture neither jumps
  // nor runs backwards; only a large difference (more than 0.15 s, as
  // after the device ran dry) is made up at once: forwards by a jump,
  // backwards by standing still until the music comes. Paused, or just
  // after setTime, the reading is exact.
  //
  // While looping, a running clock that reaches the end of the show's loop
  // region from before it or from the end itself goes back to the region's
  // start (as setTime does, so the music follows), by what it ran past the
  // end. A clock already past the end runs on.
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
  // Nudges the running clock, read as `reading`, towards the music.
  void keepToMusic(double reading);

  kesh::Ptr<Show> show;
  kesh::Timer timer;
  double time = 0.0;
  bool soundStarted = false;
  sound::SoundStream* musicStream = nullptr;
  int musicChannel = -1;
  // Whether the music follows the clock: only while it plays.
  bool following = false;
  bool looping = false;
  // The timer's reading when the clock was last read or set: the system
  // clock's time between two readings is the difference.
  double lastReading = 0.0;
  // Where the music is heard, as of the last reading: the sound layer's
  // position, which stands still between the device's mixing steps,
  // carried on by the system clock (see keepToMusic). None until the first
  // reading after a start, seek or resume.
  bool heardKnown = false;
  double heard = 0.0;
};

}  // namespace tovel::show
