#pragma once

namespace tovel::GL::Ovik {

// The native key code (see Ovik.h) for an X11 KeySym, or -1 when the key
// is not reported. Printable Latin-1 keys give their upper-case character;
// AltGr (ISO_Level3_Shift, Mode_switch) gives right Alt.
int translateKeySym(unsigned long keySym);

// The upper-case form of a Latin-1 character; others are returned as they are.
int toUpperLatin1(int character);

// Whether a produced character is delivered to the character callback:
// 32 to 126 and 160 to 255.
bool isReportedCharacter(unsigned int character);

}  // namespace tovel::GL::Ovik
