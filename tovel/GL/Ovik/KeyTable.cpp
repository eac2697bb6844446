/*
 * Turns X11 KeySyms into the layer's own key codes and classifies Latin-1 characters. Named keys
 * go through a switch, the keypad digits and function keys through an offset, and what remains is
 * read as a Latin-1 code and upper-cased, so that a and A are one key. The functions keep no
 * state.
 */
#include "KeyTable.h"

#include "Ovik.h"

#include <X11/keysym.h>

namespace tovel::GL::Ovik {

int toUpperLatin1(int c) {
  // Both Latin-1 case ranges lie 32 apart: 'a' (97) becomes 'A' (65) and 0xE9 becomes 0xC9.
  if (c >= 'a' && c <= 'z')
    return c - 32;
  // Latin-1 lower-case letters; 0xF7 is the division sign and 0xFF has no
  // upper-case form inside Latin-1.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
    return c - 32;
  return c;
}

bool isReportedCharacter(unsigned int c) {
  return (c >= 32 && c <= 126) || (c >= 160 && c <= 255);
}

int translateKeySym(unsigned long keySym) {
  switch (keySym) {
    case XK_BackSpace: return KEY_BACKSPACE;
    case XK_Tab:
    // X11 sends this KeySym for Tab with Shift held, and it is still the same key.
    case XK_ISO_Left_Tab: return KEY_TAB;
    case XK_Return: return KEY_ENTER;
    case XK_KP_Enter: return KEY_KP_ENTER;
    case XK_Shift_L: return KEY_LSHIFT;
    case XK_Shift_R: return KEY_RSHIFT;
    case XK_Control_L: return KEY_LCTRL;
    case XK_Control_R: return KEY_RCTRL;
    case XK_Alt_L:
    case XK_Meta_L: return KEY_LALT;
    case XK_Alt_R:
    case XK_Meta_R:
    case XK_ISO_Level3_Shift:
    case XK_Mode_switch: return KEY_RALT;
    case XK_Escape: return KEY_ESC;
    case XK_space: return ' ';
    case XK_Prior: return KEY_PAGEUP;
    case XK_Next: return KEY_PAGEDOWN;
    case XK_End: return KEY_END;
    case XK_Home: return KEY_HOME;
    case XK_Left: return KEY_LEFT;
    case XK_Up: return KEY_UP;
    case XK_Right: return KEY_RIGHT;
    case XK_Down: return KEY_DOWN;
    case XK_Insert: return KEY_INSERT;
    case XK_Delete: return KEY_DEL;
    case XK_KP_Multiply: return KEY_KP_MULTIPLY;
    case XK_KP_Add: return KEY_KP_ADD;
    case XK_KP_Subtract: return KEY_KP_SUBTRACT;
    case XK_KP_Decimal:
    case XK_KP_Separator: return KEY_KP_DECIMAL;
    case XK_KP_Divide: return KEY_KP_DIVIDE;
    case XK_KP_Equal: return KEY_KP_EQUAL;
    default: break;
  }
  // Both runs are consecutive in X11 and in Ovik.h, so an offset is enough: XK_KP_7 gives 302 + 7
  // = 309.
  if (keySym >= XK_KP_0 && keySym <= XK_KP_9)
    return KEY_KP_0 + int(keySym - XK_KP_0);
  if (keySym >= XK_F1 && keySym <= XK_F25)
    return KEY_F1 + int(keySym - XK_F1);
  // Latin-1 KeySyms are the character codes themselves.
  if (keySym <= 0xFF && isReportedCharacter(unsigned(keySym)))
    return toUpperLatin1(int(keySym));
  return -1;
}

}  // namespace tovel::GL::Ovik
