#pragma once

#include <string>

namespace test {

// A four-channel tracker module: one looped square-wave sample of 32 bytes
// played at period 428 on the first channel (8287 Hz sample rate, so a
// 259 Hz tone) for one pattern of 64 rows at speed 6, tempo 125: 7.68 s.
std::string squareWaveModule();

// The same instrument, at tempo 127 (a row is 0.1181 s, 5208.7 frames at
// 44100 Hz), with a new note on every row (the period climbing and falling
// through 36 notes), so that no stretch of the sound repeats within a row
// and a shift by any part of a row shows.
std::string melodyModule();

}  // namespace test
