#pragma once

#include <cstdint>

namespace kesh {

// Pixel formats of an Image. Byte channels map 0..255 to 0..1; float
// channels are 32-bit IEEE. The X formats carry a padding channel that
// holds no data. The codes are stable: they are stored nowhere, but other
// modules key tables on them.
enum ImageFormat : std::uint32_t {
  INVALID_IMAGE_FORMAT = 0,
  ALPHA8 = 1,       // alpha byte
  GREY8 = 2,        // grey byte
  GREYALPHA88 = 3,  // grey byte, alpha byte
  RGB888 = 4,       // red, green, blue bytes
  RGBX8888 = 5,     // red, green, blue bytes, one padding byte
  RGBA8888 = 6,     // red, green, blue, alpha bytes
  ALPHA32F = 7,
  GREY32F = 8,
  GREYALPHA32F = 9,
  RGB32F = 10,
  RGBX32F = 11,
  RGBA32F = 12,
};

constexpr std::uint32_t IMAGE_FORMAT_COUNT = 13;

// Whether the code names one of the twelve formats.
constexpr bool isValidImageFormat(ImageFormat format) {
  return format != INVALID_IMAGE_FORMAT && format < IMAGE_FORMAT_COUNT;
}

constexpr bool isFloatImageFormat(ImageFormat format) {
  return format >= ALPHA32F && format < IMAGE_FORMAT_COUNT;
}

// Bytes per pixel; 0 for an invalid code.
constexpr std::uint32_t getImageFormatSize(ImageFormat format) {
  constexpr std::uint32_t sizes[IMAGE_FORMAT_COUNT] = {0, 1, 1, 2, 3, 4, 4, 4, 4, 8, 12, 16, 16};
  return format < IMAGE_FORMAT_COUNT ? sizes[format] : 0;
}

// Channels that carry data (the padding channel does not count); 0 for an
// invalid code.
constexpr std::uint32_t getImageFormatChannelCount(ImageFormat format) {
  constexpr std::uint32_t channels[IMAGE_FORMAT_COUNT] = {0, 1, 1, 2, 3, 3, 4, 1, 1, 2, 3, 3, 4};
  return format < IMAGE_FORMAT_COUNT ? channels[format] : 0;
}

}  // namespace kesh
