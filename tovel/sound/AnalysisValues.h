#pragma once

namespace tovel::sound {

// What listening to the music gives at one show time, each from 0 to 1:
// the levels of the low, middle and high bands and of the whole sound, and
// an envelope that rises on each beat and decays. All zero without music.
struct AnalysisValues {
  float low = 0.f;
  float mid = 0.f;
  float high = 0.f;
  float level = 0.f;
  float beatEnvelope = 0.f;
};

}  // namespace tovel::sound
