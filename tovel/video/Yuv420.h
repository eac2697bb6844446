#pragma once

#include <cstddef>
#include <cstdint>

namespace tovel::video {

// The matrices a picture is converted with, limited range.
enum class YuvMatrix { BT709, BT601 };

// The one conversion from RGB bytes to yuv420p that every 8-bit video
// goes through, whichever side computes it: this file on the CPU, and
// YuvConverter's shader on the GPU with the very same integers, so that a
// frame gives the same bytes on any driver and along any path (a render,
// a join of render parts). Only integer multiplies, adds and shifts:
//
//   Y  = (YR · R + YG · G + YB · B + (16 << 16) + (1 << 15)) >> 16
//   Cb = (UR · ΣR + UG · ΣG + UB · ΣB + (128 << 18) + (1 << 17)) >> 18
//
// and Cr as Cb with the V coefficients, where R, G, B are a pixel's bytes
// and ΣR, ΣG, ΣB the sums over its 2 × 2 block (so the shift by 18 is by
// 16 for the coefficients and by 2 for the mean). The coefficients are
// the matrix's scaled to 16 bits of fraction and rounded: luma 219 / 255
// · (Kr, Kg, Kb), chroma 224 / 255 times the colour difference's. Each
// set is adjusted so that white gives 235 and every grey 128 exactly.
// Every intermediate value is below 2^31 and the sums are never
// negative, in 32-bit signed or unsigned arithmetic alike.
struct YuvCoefficients {
  std::int32_t yr, yg, yb;
  std::int32_t ur, ug, ub;
  std::int32_t vr, vg, vb;
};

YuvCoefficients yuvCoefficients(YuvMatrix matrix);

constexpr std::int32_t kLumaBias = (16 << 16) + (1 << 15);
constexpr std::int32_t kChromaBias = (128 << 18) + (1 << 17);

// Converts a picture of width × height RGBA pixels (the alpha byte is
// ignored) into `yuv`: width × height Y bytes, then (width / 2) ×
// (height / 2) Cb and as many Cr bytes, each plane top row first. Row y
// of the picture (0 the top) starts at rgba + y · stride: a picture
// stored bottom row first, as OpenGL reads it back, is given with its top
// row's address and a negative stride. The width and height must be even
// (throws kesh::Exception otherwise: every 8-bit video has even sides).
// `threads` splits the rows between that many threads, the caller's one
// of them; the bytes are the same for any count.
void convertToYuv420(const std::uint8_t* rgba, std::ptrdiff_t stride, unsigned width, unsigned height,
                     YuvMatrix matrix, std::uint8_t* yuv, unsigned threads = 1);

}  // namespace tovel::video
