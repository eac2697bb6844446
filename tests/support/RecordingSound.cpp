/*
 * Takes the place of the installed sound system for its lifetime, writes the calls it receives to
 * a log as text and answers with preset results. Streams are empty objects kept in a list, and
 * their position there gives them the names used in the log.
 */
#include "RecordingSound.h"

#include <cstdio>

namespace test {

// Adds nothing to its base; only its address matters, as the identity of a stream.
class RecordingSound::Stream : public SoundStream {};

RecordingSound::RecordingSound() : previous(SoundSystem::install(this)) {}

RecordingSound::~RecordingSound() {
  SoundSystem::install(previous);
}

SoundStream* RecordingSound::stream(size_t index) const {
  return index < streams.size() ? streams[index].get() : nullptr;
}

// Names count from 1 while stream() counts from 0, so stream(0) is logged as "stream1". A pointer
// that was not opened here gives "unknown".
std::string RecordingSound::name(SoundStream* stream) const {
  if (!stream)
    return "null";
  for (size_t i = 0; i < streams.size(); ++i)
    if (streams[i].get() == stream)
      return "stream" + std::to_string(i + 1);
  return "unknown";
}

bool RecordingSound::init(int mixRate, int channelCount, unsigned int flags) {
  log.push_back("FSOUND_Init(" + std::to_string(mixRate) + ", " + std::to_string(channelCount) + ", " +
                std::to_string(flags) + ")");
  return initResult;
}

SoundStream* RecordingSound::openStream(const char* path, unsigned int mode, int offset, int length) {
  char hexMode[16];
  std::snprintf(hexMode, sizeof hexMode, "0x%x", mode);
  // A null path is replaced by a word because building a std::string from a null pointer is
  // undefined.
  log.push_back("FSOUND_Stream_Open(" + std::string(path ? path : "null") + ", " + hexMode + ", " +
                std::to_string(offset) + ", " + std::to_string(length) + ")");
  // The call is already logged at this point, so a failed open leaves a trace but uses up no
  // stream number.
  if (!openResult)
    return nullptr;
  streams.push_back(kesh::makePtr<Stream>());
  return streams.back().get();
}

int RecordingSound::playStream(int channel, SoundStream* stream) {
  log.push_back("FSOUND_Stream_Play(" + std::to_string(channel) + ", " + name(stream) + ")");
  return playResult;
}

bool RecordingSound::setPaused(int channel, bool paused) {
  log.push_back("FSOUND_SetPaused(" + std::to_string(channel) + ", " + (paused ? "true" : "false") + ")");
  return true;
}

bool RecordingSound::setStreamTime(SoundStream* stream, int ms) {
  log.push_back("FSOUND_Stream_SetTime(" + name(stream) + ", " + std::to_string(ms) + ")");
  return true;
}

bool RecordingSound::stopStream(SoundStream* stream) {
  log.push_back("FSOUND_Stream_Stop(" + name(stream) + ")");
  return true;
}

bool RecordingSound::closeStream(SoundStream* stream) {
  // The stream object stays alive (and keeps its name) so that calls made
  // after the close still log it recognisably.
  log.push_back("FSOUND_Stream_Close(" + name(stream) + ")");
  return true;
}

void RecordingSound::close() {
  log.push_back("FSOUND_Close()");
}

}  // namespace test
