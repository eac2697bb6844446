/*
 * Passes each free operation on to one unsynchronised pointer shared by the whole process, and
 * answers false, null or -1 itself while that pointer is null.
 */
#include "Sound.h"

namespace tovel::sound {

namespace {

// A current pointer, not an owner: whoever installed the system keeps it.
SoundSystem* current = nullptr;

}  // namespace

bool SoundSystem::getStreamPosition(SoundStream*, double&) {
  return false;
}

// Only swaps the pointer, neither closing the old system nor starting the new one, so nested
// installs must be undone in reverse: installing A then B returns null then A, and installing A
// again restores it.
SoundSystem* SoundSystem::install(SoundSystem* system) {
  SoundSystem* previous = current;
  current = system;
  return previous;
}

SoundSystem* SoundSystem::installed() {
  return current;
}

bool init(int mixRate, int channelCount, unsigned int flags) {
  return current && current->init(mixRate, channelCount, flags);
}

SoundStream* openStream(const char* path, unsigned int mode, int offset, int length) {
  return current ? current->openStream(path, mode, offset, length) : nullptr;
}

int playStream(int channel, SoundStream* stream) {
  // This -1 equals kAnyChannel, so a failed result passed back in as `channel` asks for any free
  // one.
  return current ? current->playStream(channel, stream) : -1;
}

bool setPaused(int channel, bool paused) {
  return current && current->setPaused(channel, paused);
}

bool setStreamTime(SoundStream* stream, int ms) {
  return current && current->setStreamTime(stream, ms);
}

bool stopStream(SoundStream* stream) {
  return current && current->stopStream(stream);
}

bool closeStream(SoundStream* stream) {
  return current && current->closeStream(stream);
}

void close() {
  // The system stays installed afterwards, so a later init reaches the same one.
  if (current)
    current->close();
}

bool getStreamPosition(SoundStream* stream, double& seconds) {
  return current && current->getStreamPosition(stream, seconds);
}

}  // namespace tovel::sound
