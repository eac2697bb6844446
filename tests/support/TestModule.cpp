#include "TestModule.h"

#include <cstring>

namespace test {

namespace {

constexpr int kPeriods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                              428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                              214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

}  // namespace

std::string squareWaveModule() {
  std::string mod(1084, '\0');
  std::memcpy(&mod[0], "tovel test", 10);
  unsigned char* sample = reinterpret_cast<unsigned char*>(&mod[20]);
  sample[22] = 0;  // length in words, big-endian
  sample[23] = 16;
  sample[25] = 64;  // volume
  sample[28] = 0;   // loop length in words
  sample[29] = 16;
  mod[950] = 1;     // one order
  mod[951] = 127;
  mod[952] = 0;     // order 0 plays pattern 0
  std::memcpy(&mod[1080], "M.K.", 4);
  std::string pattern(64 * 4 * 4, '\0');
  pattern[0] = static_cast<char>(0x00 | (428 >> 8));  // sample 1, period 428
  pattern[1] = static_cast<char>(428 & 0xff);
  pattern[2] = 0x10;
  mod += pattern;
  mod += std::string(16, static_cast<char>(100)) + std::string(16, static_cast<char>(-100));
  return mod;
}

std::string melodyModule() {
  std::string mod = squareWaveModule();
  for (int row = 0; row < 64; ++row) {
    // Up the 36 notes, then down again from the top.
    int period = kPeriods[row < 36 ? row : 70 - row];
    char* cell = &mod[1084 + row * 16];
    cell[0] = static_cast<char>(period >> 8);
    cell[1] = static_cast<char>(period & 0xff);
    cell[2] = 0x10;
  }
  // Tempo 127 on the first row: a tick is 868.1 frames at 44100 Hz, no
  // whole number, so rounding shows.
  mod[1084 + 2] = 0x1f;
  mod[1084 + 3] = 127;
  return mod;
}

}  // namespace test
