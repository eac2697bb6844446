#pragma once

#include <kesh/Image.h>

#include <vector>

namespace tovel::render {

// The heights a heightmap gives its grid points, 0 for black to 1 for
// white, one per pixel in the image's order (top row first). A grey image
// gives its grey, an RGB or RGBA one its luminance (Rec. 601 weights,
// 0.299 red + 0.587 green + 0.114 blue, which sum to exactly 1, so that
// grey stored as RGB gives the same heights as grey); alpha and padding are
// ignored. Byte formats give value / 255; float formats (a 16-bit file
// read under kesh::ImageFullDepth) give their values unchanged, so that
// 16-bit values one apart stay distinct. False, with "Heightmap must be a
// grey, RGB or RGBA image" logged, for ALPHA8 and ALPHA32F, which hold no
// brightness.
[[nodiscard]] bool readHeightmapSamples(const kesh::Image& heightmap, std::vector<float>& heights);

}  // namespace tovel::render
