#pragma once

#include <string>
#include <vector>

namespace test {

// The bytes of a 16-bit PCM WAV file of mono samples (-1 to 1, clipped) at
// `rate` frames per second, for tests whose libraries write no sound.
std::string waveFile(const std::vector<float>& samples, int rate);

}  // namespace test
