#pragma once

#include "Sound.h"

#include <kesh/Ptr.h>

namespace tovel::sound {

// The real sound layer: files decoded by SoundDecoder, played through
// OpenAL (which reaches PipeWire, PulseAudio or ALSA). Each playing stream
// owns an OpenAL source fed with a queue of short buffers; one streaming
// thread, started by init and joined by close, keeps the queues filled.
// The operations run on the caller's thread; the two threads share the
// channels and streams under one lock.
//
// Without an output device init returns false and prints nothing: OpenAL's
// log is switched off (unless ALSOFT_LOGLEVEL is set) and ALSA's error
// messages go to a handler that drops them.
class OpenALSound : public SoundSystem {
public:
  OpenALSound();
  ~OpenALSound() override;

  [[nodiscard]] bool init(int mixRate, int channelCount, unsigned int flags) override;
  [[nodiscard]] SoundStream* openStream(const char* path, unsigned int mode, int offset, int length) override;
  int playStream(int channel, SoundStream* stream) override;
  bool setPaused(int channel, bool paused) override;
  bool setStreamTime(SoundStream* stream, int ms) override;
  bool stopStream(SoundStream* stream) override;
  bool closeStream(SoundStream* stream) override;
  void close() override;
  // As OpenAL reports it: in steps of the device's mixing period (1024
  // frames by default), less the latency the device claims.
  [[nodiscard]] bool getStreamPosition(SoundStream* stream, double& seconds) override;

private:
  struct State;
  kesh::Ptr<State> state;
};

// The real layer installed behind the operations for as long as this
// lives, as the engine has it; at its end whatever still plays stops, the
// device closes and the system installed before comes back.
class InstalledOpenALSound {
public:
  InstalledOpenALSound() : previous(SoundSystem::install(&system)) {}
  ~InstalledOpenALSound() {
    system.close();
    SoundSystem::install(previous);
  }
  InstalledOpenALSound(const InstalledOpenALSound&) = delete;
  InstalledOpenALSound& operator=(const InstalledOpenALSound&) = delete;

  OpenALSound& get() { return system; }

private:
  OpenALSound system;
  SoundSystem* previous;
};

}  // namespace tovel::sound
