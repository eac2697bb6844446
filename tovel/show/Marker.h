#pragma once

#include <string>

namespace tovel::show {

// A named moment of a show, in seconds from its start: a place to jump to.
// Names are unique within a show and never empty.
struct Marker {
  std::string name;
  double time = 0.0;

  bool operator==(const Marker&) const = default;
};

// The part of a show that playback repeats while looping is on, in seconds
// from the show's start. No region is start = end = 0; a region has
// 0 <= start < end.
struct LoopRegion {
  double start = 0.0;
  double end = 0.0;

  bool isSet() const { return end > start; }
  // No region, or one within [0, `longest`] with finite ends.
  bool isValid(double longest) const;

  bool operator==(const LoopRegion&) const = default;
};

inline bool LoopRegion::isValid(double longest) const {
  if (start == 0.0 && end == 0.0)
    return true;
  // Comparisons with NaN are false: a NaN end is refused here.
  return start >= 0.0 && end > start && end <= longest;
}

}  // namespace tovel::show
