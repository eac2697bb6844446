#include <tovel/video/Yuv420.h>

#include <kesh/Exception.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace tovel::video {

YuvCoefficients yuvCoefficients(YuvMatrix matrix) {
  const double kr = matrix == YuvMatrix::BT709 ? 0.2126 : 0.299;
  const double kb = matrix == YuvMatrix::BT709 ? 0.0722 : 0.114;
  auto fixed = [](double value) { return std::int32_t(std::lround(value * 65536.0)); };
  YuvCoefficients c{};
  // Luma: the green one takes what the others leave of 219 / 255, so
  // that white (255 · the sum) lands on 235 after the rounding.
  c.yr = fixed(219.0 / 255.0 * kr);
  c.yb = fixed(219.0 / 255.0 * kb);
  c.yg = fixed(219.0 / 255.0) - c.yr - c.yb;
  // Cb = 224 / 255 · (B - Y') / (2 (1 - Kb)): the blue term is 112 / 255,
  // and the green one makes the three sum to 0, so that greys give 128.
  c.ub = fixed(112.0 / 255.0);
  c.ur = fixed(-112.0 / 255.0 * kr / (1.0 - kb));
  c.ug = -c.ub - c.ur;
  c.vr = fixed(112.0 / 255.0);
  c.vb = fixed(-112.0 / 255.0 * kb / (1.0 - kr));
  c.vg = -c.vr - c.vb;
  return c;
}

namespace {

// Rows [first, end) of pairs of picture rows. Plain loops over bytes with
// no dependence between iterations: the compiler turns each into vector
// code (gathering the interleaved channels with shuffles), once for AVX2
// and once for the baseline instruction set, chosen when the program
// loads.
__attribute__((target_clones("avx2", "default"))) void convertRows(const std::uint8_t* rgba, std::ptrdiff_t stride,
                                                                  unsigned width, unsigned height,
                                                                  const YuvCoefficients& c, std::uint8_t* yuv,
                                                                  unsigned first, unsigned end) {
  const std::int32_t yr = c.yr, yg = c.yg, yb = c.yb;
  const std::int32_t ur = c.ur, ug = c.ug, ub = c.ub;
  const std::int32_t vr = c.vr, vg = c.vg, vb = c.vb;
  const unsigned half = width / 2;
  std::uint8_t* const cb = yuv + std::size_t(width) * height;
  std::uint8_t* const cr = cb + std::size_t(half) * (height / 2);
  for (unsigned j = first; j < end; j++) {
    const std::uint8_t* const top = rgba + std::ptrdiff_t(2 * j) * stride;
    const std::uint8_t* const bottom = top + stride;
    for (unsigned row = 0; row < 2; row++) {
      const std::uint8_t* __restrict in = row ? bottom : top;
      std::uint8_t* __restrict out = yuv + std::size_t(2 * j + row) * width;
      for (std::size_t x = 0; x < width; x++) {
        const std::int32_t r = in[4 * x], g = in[4 * x + 1], b = in[4 * x + 2];
        out[x] = std::uint8_t((yr * r + yg * g + yb * b + kLumaBias) >> 16);
      }
    }
    const std::uint8_t* __restrict a = top;
    const std::uint8_t* __restrict d = bottom;
    std::uint8_t* __restrict u = cb + std::size_t(j) * half;
    std::uint8_t* __restrict v = cr + std::size_t(j) * half;
    for (std::size_t x = 0; x < half; x++) {
      const std::size_t i = 8 * x;
      const std::int32_t r = a[i] + a[i + 4] + d[i] + d[i + 4];
      const std::int32_t g = a[i + 1] + a[i + 5] + d[i + 1] + d[i + 5];
      const std::int32_t b = a[i + 2] + a[i + 6] + d[i + 2] + d[i + 6];
      u[x] = std::uint8_t((ur * r + ug * g + ub * b + kChromaBias) >> 18);
      v[x] = std::uint8_t((vr * r + vg * g + vb * b + kChromaBias) >> 18);
    }
  }
}

}  // namespace

void convertToYuv420(const std::uint8_t* rgba, std::ptrdiff_t stride, unsigned width, unsigned height,
                     YuvMatrix matrix, std::uint8_t* yuv, unsigned threads) {
  if (width % 2 || height % 2)
    throw kesh::Exception("A yuv420p picture has an even width and height");
  const YuvCoefficients c = yuvCoefficients(matrix);
  const unsigned pairs = height / 2;
  // Bands of whole row pairs; below some 64 pairs each, a thread costs
  // more than it saves.
  const unsigned bands = std::max(1u, std::min(threads, pairs / 64));
  std::vector<std::thread> helpers;
  helpers.reserve(bands - 1);
  for (unsigned k = 1; k < bands; k++) {
    helpers.emplace_back(convertRows, rgba, stride, width, height, std::cref(c), yuv, pairs * k / bands,
                         pairs * (k + 1) / bands);
  }
  convertRows(rgba, stride, width, height, c, yuv, 0, pairs / bands);
  for (std::thread& helper : helpers)
    helper.join();
}

}  // namespace tovel::video
