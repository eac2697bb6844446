#pragma once

#include <string>

namespace kesh {

struct ColorRGB {
  float r = 0.f, g = 0.f, b = 0.f;

  constexpr ColorRGB() = default;
  constexpr ColorRGB(float r, float g, float b) : r(r), g(g), b(b) {}
  constexpr bool operator==(const ColorRGB&) const = default;

  // "r g b", each with the default stream format (six significant digits,
  // no trailing zeros): (1, 0.5, 0.25) is "1 0.5 0.25".
  std::string toString() const;
  // Reads three whitespace-separated numbers. Each component that cannot
  // be read keeps its current value; returns whether all three were read.
  bool parse(const std::string& text);
};

struct ColorRGBA {
  float r = 0.f, g = 0.f, b = 0.f, a = 0.f;

  static const ColorRGBA BLACK;
  static const ColorRGBA WHITE;

  constexpr ColorRGBA() = default;
  constexpr ColorRGBA(float r, float g, float b, float a) : r(r), g(g), b(b), a(a) {}
  constexpr ColorRGBA(const ColorRGB& c, float a) : r(c.r), g(c.g), b(c.b), a(a) {}
  constexpr bool operator==(const ColorRGBA&) const = default;
};

inline constexpr ColorRGBA ColorRGBA::BLACK{0.f, 0.f, 0.f, 1.f};
inline constexpr ColorRGBA ColorRGBA::WHITE{1.f, 1.f, 1.f, 1.f};

}  // namespace kesh
