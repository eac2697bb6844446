#pragma once

// The sync protocol between an editor and a demo, over TCP. Integers go
// as unsigned 32-bit big-endian; a float goes as its IEEE-754 bits in such
// an integer. The demo greets, the editor answers, then each side sends
// commands: one byte, then the command's data.

#include <tovel/show/Interpolation.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tovel::show::sync {

constexpr std::uint16_t DEFAULT_PORT = 1338;
// The demo's greeting and the editor's answer, without terminators.
constexpr const char* CLIENT_GREETING = "hello, synctracker!";
constexpr const char* SERVER_GREETING = "hello, demo!";

// Editor to demo: SET_KEY (track, row, value, one byte of KeyShape),
// DELETE_KEY (track, row), SET_ROW (row), PAUSE (one byte: 1 paused, 0
// playing), SAVE_TRACKS (nothing). Demo to editor: GET_TRACK (a length,
// then the name in that many bytes), SET_ROW (row).
enum Command : std::uint8_t {
  SET_KEY = 0,
  DELETE_KEY = 1,
  GET_TRACK = 2,
  SET_ROW = 3,
  PAUSE = 4,
  SAVE_TRACKS = 5,
};

// Between Tovel's own editor and player, and never towards a demo that
// did not ask: a player first asks for the track PLAYER_TRACK, which a
// stock editor takes for one more empty track and a Tovel editor as the
// sign that the other end also reads these commands:
//   TRACK_KEYS: track, a key count, then per key its time in the effect's
//     seconds (a double's bits, high word first), its value, its
//     Interpolation, its TangentMode and its in and out slopes. Every key
//     of the track at once, replacing what the player had.
//   SET_TIME: the playhead in show seconds (a double's bits, high word
//     first), exact where a row is not.
// The player's other tracks are its float properties, named
// "EFFECT:PROPERTY" (split at the last colon).
constexpr const char* PLAYER_TRACK = "tovel:player";
enum ExtensionCommand : std::uint8_t {
  TRACK_KEYS = 0x40,
  SET_TIME = 0x41,
};
// Bytes a TRACK_KEYS key takes.
constexpr std::size_t EXACT_KEY_SIZE = 8 + 4 + 1 + 1 + 4 + 4;
// The most keys one TRACK_KEYS may carry.
constexpr std::uint32_t MAX_TRACK_KEYS = 1u << 20;

struct ExactKey {
  double time;
  float value;
  Interpolation mode;
  TangentMode tangentMode;
  float in, out;
  bool operator==(const ExactKey&) const = default;
};

// How a key's value moves towards the next one on the wire.
enum class KeyShape : std::uint8_t { STEP = 0, LINEAR = 1, SMOOTH = 2, RAMP = 3 };
constexpr unsigned KEY_SHAPE_COUNT = 4;

// The wire's shape of a mode, or false for a mode it has none for (an
// ease, a Bezier segment): such a key travels as keys on every row.
inline bool toKeyShape(Interpolation mode, KeyShape& shape) {
  switch (mode) {
    case Interpolation::STEP: shape = KeyShape::STEP; return true;
    case Interpolation::LINEAR: shape = KeyShape::LINEAR; return true;
    case Interpolation::SMOOTH: shape = KeyShape::SMOOTH; return true;
    case Interpolation::RAMP: shape = KeyShape::RAMP; return true;
    default: return false;
  }
}
inline Interpolation fromKeyShape(KeyShape shape) {
  switch (shape) {
    case KeyShape::STEP: return Interpolation::STEP;
    case KeyShape::SMOOTH: return Interpolation::SMOOTH;
    case KeyShape::RAMP: return Interpolation::RAMP;
    case KeyShape::LINEAR: break;
  }
  return Interpolation::LINEAR;
}

inline void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(std::uint8_t(value >> 24));
  out.push_back(std::uint8_t(value >> 16));
  out.push_back(std::uint8_t(value >> 8));
  out.push_back(std::uint8_t(value));
}
inline std::uint32_t getU32(const std::uint8_t* in) {
  return std::uint32_t(in[0]) << 24 | std::uint32_t(in[1]) << 16 | std::uint32_t(in[2]) << 8 | std::uint32_t(in[3]);
}
inline std::uint32_t floatBits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}
inline float bitsFloat(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline void putDouble(std::vector<std::uint8_t>& out, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  putU32(out, std::uint32_t(bits >> 32));
  putU32(out, std::uint32_t(bits));
}
inline double getDouble(const std::uint8_t* in) {
  const std::uint64_t bits = std::uint64_t(getU32(in)) << 32 | getU32(in + 4);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Whether `input` begins with the greeting `text`: its length when it
// does, 0 while what arrived is the start of it, -1 when it is not.
inline long matchGreeting(const std::vector<std::uint8_t>& input, const char* text) {
  const std::size_t length = std::strlen(text);
  const std::size_t compared = length < input.size() ? length : input.size();
  if (compared > 0 && std::memcmp(input.data(), text, compared) != 0)
    return -1;
  return input.size() < length ? 0 : long(length);
}

// One key as a track holds it: a whole row, a value, a shape.
struct RowKey {
  std::uint32_t row;
  float value;
  KeyShape shape;
  bool operator==(const RowKey&) const = default;
};

// The value of a track of keys sorted by row at a (fractional) row: the
// first key's value before it, the last's after it, and between two keys
// the earlier key's shape from its value to the next one's. 0 without
// keys.
float valueAtRow(const std::vector<RowKey>& keys, double row);

// A `.track` file's bytes, in this machine's byte order (the one a demo
// reading it on the same machine uses): the key count, then per key its
// row, its value and one byte of its shape.
std::vector<std::uint8_t> encodeTrackFile(const std::vector<RowKey>& keys);

}  // namespace tovel::show::sync
