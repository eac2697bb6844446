/*
 * Streams the show's music through one stream and channel shared by the functions here. startMusic
 * needs an existing editor and hooks the other handlers to its signals, so later pauses and seeks
 * arrive from there.
 */
#include "Music.h"

#include "Sound.h"

#include <tovel/demo/Editor.h>
#include <tovel/demo/Show.h>

namespace {

SoundStream* musicStream = nullptr;
int musicChannel = -1;

}  // namespace

bool startMusic() {
  if (!FSOUND_Init(44100, 32, SOUND_INIT_GLOBAL_FOCUS))
    return false;
  tovel::demo::Editor* editor = tovel::demo::Editor::get();
  const kesh::Path& path = editor->getShow().getMusicPath();
  // Leaves before the signals are connected, so without music they never reach the handlers with a
  // null stream.
  if (path.isEmpty())
    return true;
  musicStream = FSOUND_Stream_Open(path.c_str(), SOUND_STREAM_2D, 0, 0);
  if (!musicStream)
    return false;
  musicChannel = FSOUND_Stream_Play(SOUND_ANY_CHANNEL, musicStream);
  if (musicChannel == -1)
    return false;
  editor->pausedSignal.connect(&pauseMusic);
  editor->resumedSignal.connect(&resumeMusic);
  editor->timeChangedSignal.connect(&seekMusic);
  return true;
}

void stopMusic() {
  if (musicStream) {
    // The channel is -1 when the stream opened but did not play; it then only needs closing.
    if (musicChannel != -1)
      FSOUND_Stream_Stop(musicStream);
    FSOUND_Stream_Close(musicStream);
    musicStream = nullptr;
    musicChannel = -1;
  }
  FSOUND_Close();
}

void pauseMusic() {
  FSOUND_SetPaused(musicChannel, true);
}

void resumeMusic() {
  FSOUND_SetPaused(musicChannel, false);
}

void seekMusic() {
  // The time just given to the editor, unclamped: a seek before the start
  // sends a negative time, which the sound layer plays from 0.
  double seconds = tovel::demo::Editor::get()->getTime();
  // The stream counts in whole milliseconds: 12.3456 s becomes 12345.
  FSOUND_Stream_SetTime(musicStream, int(seconds * 1000.0));
}
