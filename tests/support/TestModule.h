#pragma once

#include <string>

namespace test {

// A four-channel tracker module: one looped square-wave sample of 32 bytes
// played at period 428 on the first channel (8287 Hz sample rate, so a
// 259 Hz tone) for one pattern of 64 rows at speed 6, tempo 125: 7.68 s.
std::string squareWaveModule();

}  // namespace test
