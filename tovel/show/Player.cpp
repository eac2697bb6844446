#include <tovel/show/Player.h>

#include <tovel/GL/Context.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/show/Effect.h>
#include <tovel/show/Show.h>
#include <tovel/sound/Sound.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>

#include <algorithm>
#include <cmath>

namespace tovel::show {

namespace {

// How the clock keeps to the music (see Player::readClock). A difference of
// e seconds is made up at e per second, at most at 2 % of the time that
// passes: a device a tenth of a per cent fast leaves the picture 1 ms
// behind, and its steps (23 ms apart) wobble the picture's pace by a per
// cent or two, well below what shows.
constexpr double kGain = 1.0;       // per second
constexpr double kMaxCorrection = 0.02;
// Past this the difference is made up at once. Above the device's own
// latency after a start (47 ms with OpenAL's default device) plus a step,
// so that starts and seeks glide.
constexpr double kSnap = 0.15;
// The position stands still between mixing steps; carried on by the system
// clock, the newest step shows where the music is. The carried estimate
// runs 0.5 % slow, so that it follows a device slower than the system clock
// (the next step lifts it again), and gives way to a position more than
// two steps behind it: the device ran dry or fell behind.
constexpr double kCarriedPace = 0.995;
constexpr double kMaxLag = 0.06;

}  // namespace

Player::Player(kesh::Ptr<Show> newShow) : Player(std::move(newShow), kesh::Timer::Clock()) {}

Player::Player(kesh::Ptr<Show> newShow, kesh::Timer::Clock systemClock)
    : show(std::move(newShow)), timer(std::move(systemClock)) {
  if (!show)
    throw kesh::Exception("A player needs a show");
  timer.start();
  timer.setPaused(true);
  setTime(0.0);
}

Player::~Player() {
  stopMusic();
}

void Player::setShow(kesh::Ptr<Show> newShow) {
  if (!newShow)
    throw kesh::Exception("A player needs a show");
  // With the old stream closed, setTime() below resets only the clock, and openMusic() then starts
  // the new music from 0.
  closeMusic();
  show = std::move(newShow);
  setTime(0.0);
  if (soundStarted)
    (void)openMusic();
}

bool Player::startMusic() {
  if (!soundStarted) {
    if (!sound::init(44100, 32, sound::kInitGlobalFocus)) {
      sound::close();
      // Said here, where the cause is known; the caller says what follows.
      kesh::Log::warning("No sound device could be opened");
      return false;
    }
    soundStarted = true;
  }
  return openMusic();
}

bool Player::openMusic() {
  // Beside the show first, as its other assets.
  const kesh::Path path = show->locate(show->getMusicPath());
  if (path.isEmpty())
    return true;
  musicStream = sound::openStream(path.c_str(), sound::kStream2D, 0, 0);
  if (!musicStream)
    return false;
  if (time > 0.0)
    sound::setStreamTime(musicStream, int(time * 1000.0));
  musicChannel = sound::playStream(sound::kAnyChannel, musicStream);
  if (musicChannel == -1)
    return false;
  if (timer.isPaused())
    sound::setPaused(musicChannel, true);
  following = true;
  return true;
}

void Player::closeMusic() {
  following = false;
  if (musicStream) {
    if (musicChannel != -1)
      sound::stopStream(musicStream);
    sound::closeStream(musicStream);
    musicStream = nullptr;
    musicChannel = -1;
  }
}

void Player::stopMusic() {
  closeMusic();
  if (soundStarted) {
    sound::close();
    soundStarted = false;
  }
}

void Player::setTime(double newTime) {
  timer.setTime(newTime);
  time = newTime;
  lastReading = timer.getTime();
  heardKnown = false;
  // The time just given, unclamped: a seek before the start sends a
  // negative time, which the sound layer plays from 0.
  if (following)
    sound::setStreamTime(musicStream, int(time * 1000.0));
  timeChangedSignal.emit();
}

void Player::togglePause() {
  bool pause = !timer.isPaused();
  timer.setPaused(pause);
  heardKnown = false;
  if (following)
    sound::setPaused(musicChannel, pause);
  if (pause)
    pausedSignal.emit();
  else
    resumedSignal.emit();
}

double Player::getDuration() const {
  return show->getDuration();
}

void Player::readClock() {
  const double before = time;
  const double reading = timer.getTime();
  time = reading;
  if (following && !timer.isPaused())
    keepToMusic(reading);
  lastReading = time;
  const LoopRegion& loop = show->getLoop();
  // From the end itself too: playback started there wraps as from inside.
  if (looping && loop.isSet() && !timer.isPaused() && before <= loop.end && time >= loop.end)
    setTime(loop.start + std::fmod(time - loop.end, loop.end - loop.start));
}

void Player::keepToMusic(double reading) {
  double position = 0.0;
  if (!sound::getStreamPosition(musicStream, position)) {
    heardKnown = false;  // played out, or no position to be had: free running
    return;
  }
  const double elapsed = std::max(0.0, reading - lastReading);
  const double carried = heard + elapsed * kCarriedPace;
  if (!heardKnown || position > carried || carried - position > kMaxLag)
    heard = position;
  else
    heard = carried;
  heardKnown = true;

  const double error = heard - reading;
  double correction = 0.0;
  if (error > kSnap) {
    correction = error;
  } else if (error < -kSnap) {
    correction = std::max(error, -elapsed);  // at most standing still
  } else {
    const double limit = kMaxCorrection * elapsed;
    correction = std::clamp(std::min(kGain * elapsed, 1.0) * error, -limit, limit);
  }
  timer.shift(correction);
  // The timer's own reading, not reading + correction: a pause freezes that.
  time = timer.getTime();
}

void Player::advance() {
  show->advanceTo(time);
}

void Player::render() {
  show->getRoot().render();
}

void Player::play(GL::Context& context) {
  if (isPaused())
    togglePause();
  for (;;) {
    readClock();
    // Tested after readClock() has made its loop jump, so a region ending exactly with the show
    // repeats instead of ending playback.
    if (hasEnded())
      return;
    advance();
    GL::ScreenCanvas screen;
    screen.begin();
    render();
    screen.end();
    if (!context.update())
      return;
  }
}

}  // namespace tovel::show
