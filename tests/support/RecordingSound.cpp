/*
 * Turns each sound call into a line of text and answers it from the script fields. The constructor
 * puts the recorder in front of the installed system and the destructor puts that one back. Opened
 * streams are kept in a list that gives them both their lifetime and their names, so later calls
 * on a stream can be logged by its position.
 */
#include "RecordingSound.h"

#include <cstdio>

namespace test {

// Has no state of its own: a stream is told apart by its address alone.
class RecordingSound::Stream : public tovel::sound::SoundStream {};

RecordingSound::RecordingSound() : previous(tovel::sound::SoundSystem::install(this)) {}

RecordingSound::~RecordingSound() {
  // Recorders that overlap must end in reverse order, or an outer one's end would be undone by the
  // inner one's.
  tovel::sound::SoundSystem::install(previous);
}

// Counts from 0 while the log counts from 1: stream(0) is the one logged as stream1. Past the end
// it is null.
tovel::sound::SoundStream* RecordingSound::stream(size_t index) const {
  return index < streams.size() ? streams[index].get() : nullptr;
}

// Looks the pointer up by address without dereferencing it, so a pointer that was never opened
// here is safe to log, as "unknown".
std::string RecordingSound::name(tovel::sound::SoundStream* stream) const {
  if (!stream)
    return "null";
  for (size_t i = 0; i < streams.size(); ++i)
    if (streams[i].get() == stream)
      return "stream" + std::to_string(i + 1);
  return "unknown";
}

bool RecordingSound::init(int mixRate, int channelCount, unsigned int flags) {
  log.push_back("init(" + std::to_string(mixRate) + ", " + std::to_string(channelCount) + ", " +
                std::to_string(flags) + ")");
  return initResult;
}

tovel::sound::SoundStream* RecordingSound::openStream(const char* path, unsigned int mode, int offset, int length) {
  char hexMode[16];
  std::snprintf(hexMode, sizeof hexMode, "0x%x", mode);
  log.push_back("openStream(" + std::string(path ? path : "null") + ", " + hexMode + ", " +
                std::to_string(offset) + ", " + std::to_string(length) + ")");
  // Logged before this check, so a refused open shows in the log too; it takes no stream number.
  if (!openResult)
    return nullptr;
  streams.push_back(kesh::makePtr<Stream>());
  return streams.back().get();
}

int RecordingSound::playStream(int channel, tovel::sound::SoundStream* stream) {
  log.push_back("playStream(" + std::to_string(channel) + ", " + name(stream) + ")");
  return playResult;
}

bool RecordingSound::setPaused(int channel, bool paused) {
  log.push_back("setPaused(" + std::to_string(channel) + ", " + (paused ? "true" : "false") + ")");
  return true;
}

bool RecordingSound::setStreamTime(tovel::sound::SoundStream* stream, int ms) {
  log.push_back("setStreamTime(" + name(stream) + ", " + std::to_string(ms) + ")");
  return true;
}

bool RecordingSound::stopStream(tovel::sound::SoundStream* stream) {
  log.push_back("stopStream(" + name(stream) + ")");
  return true;
}

bool RecordingSound::closeStream(tovel::sound::SoundStream* stream) {
  // The stream object stays alive (and keeps its name) so that calls made
  // after the close still log it recognisably.
  log.push_back("closeStream(" + name(stream) + ")");
  return true;
}

void RecordingSound::close() {
  log.push_back("close()");
}

}  // namespace test
