#include <kesh/TextEncoding.h>

namespace kesh {

namespace {

// Bytes 0x80 to 0x9F; 0 where the byte stays a control character.
constexpr char32_t HIGH_CONTROLS[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       //
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

char32_t toCodePoint(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0 && HIGH_CONTROLS[byte - 0x80])
    return HIGH_CONTROLS[byte - 0x80];
  return byte;
}

bool fromCodePoint(char32_t codePoint, unsigned char& byte) {
  // A byte 0x80 to 0x9F read as its control character is the same byte:
  // that is how an editor using Windows' code page stores a euro sign.
  if (codePoint <= 0xFF) {
    byte = static_cast<unsigned char>(codePoint);
    return true;
  }
  for (unsigned i = 0; i < 32; i++) {
    if (HIGH_CONTROLS[i] == codePoint) {
      byte = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  }
  return false;
}

}  // namespace kesh
