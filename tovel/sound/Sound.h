#pragma once

// The production's music interface: eight operations that open a music
// file as a stream, play it on a channel and follow the show clock with
// pause, resume and seek, and a ninth that tells where the playing stream
// is heard, for the show clock to keep to. The operations are called from
// the main thread only; the layer underneath streams on a thread of its own.
//
// The operations forward to the installed SoundSystem, which they do not
// own: the engine installs the real layer (OpenALSound: decoding with
// libsndfile and libopenmpt, output through OpenAL) for as long as it
// lives; tests install a recording double instead. With none installed
// there is no device: init is false, nothing opens or plays.

namespace tovel::sound {

// An open stream. Created by SoundSystem::openStream, owned by the system
// that created it and deleted by its closeStream (or by close()).
class SoundStream {
public:
  virtual ~SoundStream() = default;
  SoundStream(const SoundStream&) = delete;
  SoundStream& operator=(const SoundStream&) = delete;

protected:
  SoundStream() = default;
};

// What lies behind the operations. Results a caller may rely on:
// init's boolean, openStream's null or non-null stream, playStream's
// channel number or -1 and getStreamPosition's answer. The other results
// only say whether the call did something (false for an unknown channel or
// stream); callers may ignore them.
class SoundSystem {
public:
  virtual ~SoundSystem() = default;

  // Opens the output. `mixRate` is in Hz, `channelCount` the number of
  // streams that can play at once; `flags` are kInit* values.
  // False without a usable output device.
  [[nodiscard]] virtual bool init(int mixRate, int channelCount, unsigned int flags) = 0;
  // Opens the file at `path` for streaming, reading the bytes from `offset`
  // on, `length` of them (0: to the end of the file). The format is chosen
  // from the content. Null when sound is not initialised or the file cannot
  // be read or decoded.
  [[nodiscard]] virtual SoundStream* openStream(const char* path, unsigned int mode, int offset, int length) = 0;
  // Starts `stream` on `channel` (kAnyChannel: the first free one) at
  // its current position. Returns the channel, or -1 when the channel is
  // taken or out of range, or the stream is unknown or already playing.
  virtual int playStream(int channel, SoundStream* stream) = 0;
  // Pauses or resumes a channel; the position is kept.
  virtual bool setPaused(int channel, bool paused) = 0;
  // Moves the stream to `ms` milliseconds from its start. A negative time
  // means 0; a time past the end leaves the channel silent (a later seek
  // back into the music plays again). Works on a stream that is not playing.
  virtual bool setStreamTime(SoundStream* stream, int ms) = 0;
  // Stops the stream's channel and frees it; the stream stays open and is
  // back at its start.
  virtual bool stopStream(SoundStream* stream) = 0;
  // Stops the stream if it plays and deletes it.
  virtual bool closeStream(SoundStream* stream) = 0;
  // Closes every stream and the output. Harmless when nothing is open.
  virtual void close() = 0;
  // Where the playing (or paused) `stream` is heard now: `seconds` from its
  // start of the sample leaving the speakers at this moment, the device's
  // latency taken off. Just after a start or a seek that is before the
  // sample the stream starts with (before 0 at its start). The device reports it in steps of
  // its mixing period, so it may lag the truth by up to one period and
  // stand still between steps; it runs at the pace of the device's clock.
  // False, leaving `seconds` alone, when the stream is unknown, not on a
  // channel or has played out to its end (or was seeked past it); a system
  // that cannot tell says false for every stream.
  [[nodiscard]] virtual bool getStreamPosition(SoundStream* stream, double& seconds);

  // Installs `system` (not owned; it must outlive its installation) behind
  // the operations; null leaves none. Returns the system that was
  // installed before, to be installed again when this one goes.
  static SoundSystem* install(SoundSystem* system);
  // Null when none is installed.
  static SoundSystem* installed();
};

// init flag: keep playing when the window loses the focus. Our output does
// not depend on the focus, so the flag is accepted and has no effect.
constexpr unsigned int kInitGlobalFocus = 2;
// openStream mode: plain two-dimensional (not positioned) playback, the
// only playback there is.
constexpr unsigned int kStream2D = 0x2000;
// playStream channel: take the first free channel.
constexpr int kAnyChannel = -1;

// The operations, on the installed system (SoundSystem's methods of the
// same names say what they do).
[[nodiscard]] bool init(int mixRate, int channelCount, unsigned int flags);
[[nodiscard]] SoundStream* openStream(const char* path, unsigned int mode, int offset, int length);
int playStream(int channel, SoundStream* stream);
bool setPaused(int channel, bool paused);
bool setStreamTime(SoundStream* stream, int ms);
bool stopStream(SoundStream* stream);
bool closeStream(SoundStream* stream);
void close();
[[nodiscard]] bool getStreamPosition(SoundStream* stream, double& seconds);

}  // namespace tovel::sound
