/*
 * Picks the display mode nearest to a request and works out the depths and sizes around that
 * choice. chooseMode keeps the lowest modeScore, wantedDepth prepares its depth argument, and
 * splitDepth turns the chosen depth back into channel sizes.
 */
#include "ModeChoice.h"

#include <cstdlib>

namespace tovel::GL::Ovik {

unsigned modeScore(const VideoMode& mode, int width, int height, int bitsPerPixel) {
  long dw = mode.width - width, dh = mode.height - height;
  unsigned size = unsigned(dw * dw + dh * dh);
  unsigned depth = unsigned(std::abs(mode.bitsPerPixel - bitsPerPixel)) & 0xFFu;
  return size | (depth << 25);
}

int wantedDepth(int redBits, int greenBits, int blueBits) {
  int bits = redBits + greenBits + blueBits;
  // 8 + 8 + 8 = 24 gives 32, and 5 + 6 + 5 gives 16.
  return (bits < 15 || bits > 23) ? 32 : bits;
}

int chooseMode(const std::vector<VideoMode>& modes, int width, int height, int bitsPerPixel,
               int refreshHint) {
  int best = -1;
  unsigned bestScore = 0;
  long bestRateScore = 0;
  for (int i = 0; i < int(modes.size()); ++i) {
    unsigned score = modeScore(modes[i], width, height, bitsPerPixel);
    long rd = modes[i].refreshRate - refreshHint;
    long rateScore = rd * rd;
    // The first mode is taken whatever its score, as bestScore means nothing before that.
    if (best < 0 || score < bestScore ||
        (score == bestScore && refreshHint > 0 && rateScore < bestRateScore)) {
      best = i;
      bestScore = score;
      bestRateScore = rateScore;
    }
  }
  return best;
}

void splitDepth(int bitsPerPixel, int& red, int& green, int& blue) {
  int bits = bitsPerPixel == 32 ? 24 : bitsPerPixel;
  // 16 bits split into red 5, green 6 and blue 5.
  red = green = blue = bits / 3;
  int rest = bits % 3;
  if (rest >= 1)
    ++green;
  if (rest == 2)
    ++red;
}

void defaultWindowSize(int& width, int& height) {
  if (width <= 0 && height <= 0) {
    width = 640;
    height = 480;
  } else if (width <= 0) {
    // A height of 600 alone gives a width of 800.
    width = height * 4 / 3;
  } else if (height <= 0) {
    height = width * 3 / 4;
  }
}

}  // namespace tovel::GL::Ovik
