#pragma once

#include <tovel/sound/Sound.h>

#include <kesh/Ptr.h>
#include <string>
#include <vector>

namespace test {

// Stands in for the real sound layer while it lives: installs itself behind
// the eight operations of tovel::sound and reinstalls the previous system when
// destroyed. Every call is logged as text, with its arguments, e.g.
//   init(44100, 32, 2)
//   openStream(data/brindel.ogg, 0x2000, 0, 0)
//   playStream(-1, stream1)
//   setPaused(0, true)
//   setStreamTime(stream1, 12345)
// Streams are named stream1, stream2, ... in the order they were opened; a
// null stream is written "null". Results come from the script fields below.
class RecordingSound : public tovel::sound::SoundSystem {
public:
  RecordingSound();
  ~RecordingSound() override;
  RecordingSound(const RecordingSound&) = delete;
  RecordingSound& operator=(const RecordingSound&) = delete;

  // The script: what init returns, whether openStream returns a stream
  // (false: null) and the channel playStream returns.
  bool initResult = true;
  bool openResult = true;
  int playResult = 0;

  const std::vector<std::string>& calls() const { return log; }
  void clear() { log.clear(); }
  // The streams opened so far, first opened first.
  tovel::sound::SoundStream* stream(size_t index) const;

  bool init(int mixRate, int channelCount, unsigned int flags) override;
  tovel::sound::SoundStream* openStream(const char* path, unsigned int mode, int offset, int length) override;
  int playStream(int channel, tovel::sound::SoundStream* stream) override;
  bool setPaused(int channel, bool paused) override;
  bool setStreamTime(tovel::sound::SoundStream* stream, int ms) override;
  bool stopStream(tovel::sound::SoundStream* stream) override;
  bool closeStream(tovel::sound::SoundStream* stream) override;
  void close() override;

private:
  class Stream;
  std::string name(tovel::sound::SoundStream* stream) const;

  std::vector<std::string> log;
  std::vector<kesh::Ptr<Stream>> streams;
  tovel::sound::SoundSystem* previous;
};

}  // namespace test
