#pragma once

#include <string>

// The media module (app/media/CMakeLists.txt): brindel-media.so beside
// the program, which brings FFmpeg's and aubio's libraries. Their
// functions reach the program through entries that open the module on
// their first call; these are for callers that would rather know first.

// Opens the module (once; later calls only answer). Empty when it is
// loaded, otherwise the message to show: "cannot load the media module
// PATH: REASON".
std::string openMediaModule();

// Called, on whatever thread made the call, when a media function is
// called and the module cannot be loaded, before the program ends with
// status 1 after writing that message to standard error: it keeps what
// must not be lost. It must not call a media function.
void setMediaModuleFailureCallback(void (*callback)());
