#pragma once

#include <vector>

namespace tovel::GL::Ovik {

// One display mode as the full-screen chooser sees it.
struct VideoMode {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  int refreshRate = 0;  // Hz, 0 when unknown
};

// Squared size distance or'd with the depth distance (low 8 bits) shifted
// left by 25, so that colour depth decides first and size second. Lower
// is closer.
unsigned modeScore(const VideoMode& mode, int width, int height, int bitsPerPixel);

// The wanted depth for red + green + blue bits: 32 when below 15 or above 23.
int wantedDepth(int redBits, int greenBits, int blueBits);

// Index of the closest mode, -1 for an empty list. Equal scores go to the
// refresh rate closest to refreshHint when one is hinted (nonzero),
// otherwise to the first such mode.
int chooseMode(const std::vector<VideoMode>& modes, int width, int height, int bitsPerPixel,
               int refreshHint);

// Splits a mode's depth (32 counts as 24) into three channel sizes: the
// first remainder bit goes to green, the second to red.
void splitDepth(int bitsPerPixel, int& red, int& green, int& blue);

// Fills width or height from the other at 4:3; 640 by 480 when both are 0
// or less.
void defaultWindowSize(int& width, int& height);

}  // namespace tovel::GL::Ovik
