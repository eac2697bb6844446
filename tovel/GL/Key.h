#pragma once

#include <cstdint>

namespace tovel::GL {

// A key as the context reports it. Values below 256 are characters: a
// printable key is its upper-case Latin-1 character (letters "A" to "Z",
// digits "0" to "9"). Keys without a value here (keypad, F13 and above)
// are never reported.
enum Key : std::uint32_t {
  SPACE = 32,
  ESCAPE = 256,
  TAB,
  ENTER,
  BACKSPACE,
  INSERT,
  DELETE,
  LSHIFT,
  RSHIFT,
  LCTRL,
  RCTRL,
  LALT,
  RALT,
  UP,
  DOWN,
  LEFT,
  RIGHT,
  PAGEUP,
  PAGEDOWN,
  HOME,
  END,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
};

static_assert(F12 == 287, "named keys run from 256 to 287");

}  // namespace tovel::GL
