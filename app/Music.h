#pragma once

// The show's music. startMusic opens the editor's show's music file and
// plays it from the start; afterwards the music follows the editor's clock
// (pause, resume, seek). The show clock never follows the music.

// True when sound runs or the show names no music; false when sound could
// not start (the caller warns and runs silently).
bool startMusic();
// Stops and closes the stream, then the sound layer; harmless when nothing
// was started.
void stopMusic();

void pauseMusic();
void resumeMusic();
void seekMusic();
