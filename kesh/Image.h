#pragma once

#include <kesh/Block.h>
#include <kesh/Color.h>
#include <kesh/ImageFormat.h>
#include <kesh/Ref.h>
#include <kesh/Resource.h>

#include <cstdint>
#include <string>

namespace kesh {

// A rectangle of pixels: column x and row y (rows counted from the top,
// as images store them) of its first pixel, and its extent.
struct ImageArea {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// One pixel of the format at `pixel` as a colour: byte channels divided by
// 255; grey fills red, green and blue; a missing alpha is 1, missing
// colour channels are 0. Black transparent for an invalid format.
ColorRGBA decodePixel(const std::uint8_t* pixel, ImageFormat format);
// Writes one pixel. Grey is the luminance 0.3 red + 0.59 green + 0.11 blue
// with single-precision weights, summed and scaled in double precision (so
// white gives grey 254: the weights sum to slightly less than 1). A byte is the value times 255 truncated toward zero,
// keeping its low eight bits (values outside 0..1 wrap; nothing clamps).
// The padding channel of the X formats is left as it was.
void encodePixel(std::uint8_t* pixel, ImageFormat format, const ColorRGBA& color);

// While one lives, image codecs reading on the same thread refuse an
// image with a side longer than the limit, from the file's header and
// before any of its pixels are decoded or allocated: a texture loader
// sets the largest texture side, so that a picture OpenGL could not take
// costs nothing. Limits nest: the tighter one holds until it goes. Made
// and destroyed on one thread, in reverse order (it is a scope).
class ImageSizeLimit {
public:
  explicit ImageSizeLimit(std::uint32_t side);
  ~ImageSizeLimit();
  ImageSizeLimit(const ImageSizeLimit&) = delete;
  ImageSizeLimit& operator=(const ImageSizeLimit&) = delete;

  // The longest side this thread's codecs take now; UINT32_MAX without a
  // limit.
  static std::uint32_t getCurrent();

private:
  std::uint32_t previous;
};

// While one lives, image codecs reading on the same thread keep samples
// deeper than 8 bits at full precision for a consumer that uses them (a
// heightmap): such a file decodes to the float format of its channels
// (GREY32F, GREYALPHA32F, RGB32F or RGBA32F), each sample its stored value
// divided by the largest one (65535 for 16 bits), so that every stored
// value stays distinct. Files of 8 bits or fewer decode as they always
// do, so the consumer takes both byte and float formats. Without one, deep
// samples are rounded to the nearest byte value. Scoped to one thread,
// like ImageSizeLimit; they nest.
class ImageFullDepth {
public:
  ImageFullDepth();
  ~ImageFullDepth();
  ImageFullDepth(const ImageFullDepth&) = delete;
  ImageFullDepth& operator=(const ImageFullDepth&) = delete;

  // Whether one lives on this thread.
  static bool isActive();

private:
  bool previous;
};

// An in-memory pixel buffer: width × height pixels of one format, rows
// stored top row first, each row left to right, rows back to back with no
// padding. An image with height 1 is one-dimensional and always keeps its
// length in the width. Named and counted: loaded images are found
// again by name while they live.
//
// The count comes first among the bases: a Ref deleting through a base at
// a non-zero offset makes g++ 12 warn (-Wfree-nonheap-object) wherever it
// cannot see the allocation.
class Image : public RefObject<Image>, public Resource<Image> {
public:
  // Pixels start as zero bytes. Width 1 with a greater height is stored
  // as a one-dimensional image (the extents are exchanged). Throws
  // "Invalid image format" for a format that is not one of the twelve,
  // "Invalid image size" for a zero extent or a buffer beyond 4 GiB.
  // An empty name gives an automatic one.
  Image(ImageFormat format, std::uint32_t width, std::uint32_t height,
        const std::string& name = std::string());
  // The same pixels under an automatic name, with a reference count of 0.
  Image(const Image& source);
  Image& operator=(const Image&) = delete;
  ~Image() override;

  std::uint32_t getWidth() const { return width; }
  std::uint32_t getHeight() const { return height; }
  ImageFormat getFormat() const { return format; }
  // 1 when the height is 1, else 2.
  unsigned getDimensionCount() const { return height == 1 ? 1 : 2; }
  // width × height × pixel size bytes.
  std::uint8_t* getPixels() { return pixels.getData(); }
  const std::uint8_t* getPixels() const { return pixels.getData(); }
  std::uint32_t getPixelDataSize() const { return pixels.getSize(); }

  // Re-encodes every pixel in the target format (ALPHA8 and GREY8, and
  // their float pair, are only relabelled). False, and unchanged, for a
  // code that is not a valid format.
  bool convert(ImageFormat target);
  // Bilinear resampling through decoded colours; the corner pixels map
  // onto the corner pixels. A target extent of 1 samples the first source
  // pixel of that axis. Throws "Invalid image target size" for a zero
  // extent.
  bool resize(std::uint32_t newWidth, std::uint32_t newHeight);
  // Reverses the order of the rows.
  void flipVertically();
  // Becomes the area cut down to the image. False, with the error
  // "Invalid image area dimensions" and unchanged, when the area's origin
  // lies outside the image or the area is empty.
  bool crop(const ImageArea& area);
  // A copy of the area cut down to the image, in the same format and
  // under an automatic name, owned by the caller. Null when the origin
  // lies outside the image or the area is empty.
  Image* getArea(const ImageArea& area) const;

private:
  std::uint32_t width;
  std::uint32_t height;
  ImageFormat format;
  Block pixels;
};

}  // namespace kesh
