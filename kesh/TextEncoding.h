#pragma once

namespace kesh {

// Text is held one byte per character, as the show files store it:
// ISO-8859-1, where bytes 0x80 to 0x9F are control characters that no
// text uses. Those bytes carry instead the printable characters that
// Windows' western code page puts there (the euro sign at 0x80, curly
// quotes, dashes, the ellipsis, Š š Ž ž Œ œ Ÿ ƒ ˆ ˜ ‰ ‹ › † ‡ • ™), so
// that a text can hold the euro sign. Bytes 0x81, 0x8D, 0x8F, 0x90 and
// 0x9D have no character there and stay control characters.

// The Unicode character the byte stands for.
char32_t toCodePoint(unsigned char byte);

// The byte standing for the Unicode character: its own code up to 0xFF
// (the control characters 0x80 to 0x9F included, so that a byte read as
// one of them keeps its meaning), else the byte that carries it; false
// (byte untouched) when no byte does.
bool fromCodePoint(char32_t codePoint, unsigned char& byte);

}  // namespace kesh
