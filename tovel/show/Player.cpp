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

Player::Player(kesh::Ptr<Show> newShow) : show(std::move(newShow)) {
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
  // The time just given, unclamped: a seek before the start sends a
  // negative time, which the sound layer plays from 0.
  if (following)
    sound::setStreamTime(musicStream, int(time * 1000.0));
  timeChangedSignal.emit();
}

void Player::togglePause() {
  bool pause = !timer.isPaused();
  timer.setPaused(pause);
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
  time = timer.getTime();
  const LoopRegion& loop = show->getLoop();
  // From the end itself too: playback started there wraps as from inside.
  if (looping && loop.isSet() && !timer.isPaused() && before <= loop.end && time >= loop.end)
    setTime(loop.start + std::fmod(time - loop.end, loop.end - loop.start));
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
