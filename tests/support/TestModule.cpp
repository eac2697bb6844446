#include "TestModule.h"

#include <cstring>

namespace test {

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

}  // namespace test
