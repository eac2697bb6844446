/*
 * Forwards the FSOUND_ functions to whichever SoundSystem is installed at the moment of the call.
 * A stream is known only to the system that opened it, so a swap must not fall between opening a
 * stream and closing it.
 */
#include "Sound.h"

#include "OpenALSound.h"

namespace {

SoundSystem& realSystem() {
  // Destroyed at exit, which closes whatever was left open.
  static OpenALSound system;
  return system;
}

// Null stands for the real layer, which is built only when first asked for.
SoundSystem* current = nullptr;

}  // namespace

SoundSystem* SoundSystem::install(SoundSystem* system) {
  // Asked through installed(), so the result is never null and can be handed back to install()
  // later.
  SoundSystem* previous = &installed();
  current = system;
  return previous;
}

SoundSystem& SoundSystem::installed() {
  return current ? *current : realSystem();
}

bool FSOUND_Init(int mixRate, int channelCount, unsigned int flags) {
  return SoundSystem::installed().init(mixRate, channelCount, flags);
}

SoundStream* FSOUND_Stream_Open(const char* path, unsigned int mode, int offset, int length) {
  return SoundSystem::installed().openStream(path, mode, offset, length);
}

int FSOUND_Stream_Play(int channel, SoundStream* stream) {
  return SoundSystem::installed().playStream(channel, stream);
}

bool FSOUND_SetPaused(int channel, bool paused) {
  return SoundSystem::installed().setPaused(channel, paused);
}

bool FSOUND_Stream_SetTime(SoundStream* stream, int ms) {
  return SoundSystem::installed().setStreamTime(stream, ms);
}

bool FSOUND_Stream_Stop(SoundStream* stream) {
  return SoundSystem::installed().stopStream(stream);
}

bool FSOUND_Stream_Close(SoundStream* stream) {
  return SoundSystem::installed().closeStream(stream);
}

void FSOUND_Close() {
  SoundSystem::installed().close();
}
