#pragma once

#include <kesh/Color.h>
#include <kesh/ImageFormat.h>

#include <cstdint>

namespace kesh {

class Image;

// Makes images from nothing but a format and a size.
class ImageGenerator {
public:
  virtual ~ImageGenerator() = default;
  // A new image owned by the caller (wrap it in a Ref at once), or null.
  // The format and size follow the rules of Image's constructor.
  virtual Image* generate(ImageFormat format, std::uint32_t width, std::uint32_t height) = 0;
};

// A checkerboard of square checks checkSize pixels wide. Pixel (i, j),
// column i and row j from the top left, has checkColor when i / checkSize
// and j / checkSize differ in parity, defaultColor otherwise; so the top
// left pixel always has defaultColor.
class CheckerImageGenerator : public ImageGenerator {
public:
  // Null, with the error "Invalid check size", when checkSize is 0.
  Image* generate(ImageFormat format, std::uint32_t width, std::uint32_t height) override;

  ColorRGBA defaultColor = ColorRGBA(0.f, 0.f, 0.f, 1.f);
  std::uint32_t checkSize = 1;
  ColorRGBA checkColor = ColorRGBA(1.f, 1.f, 1.f, 1.f);
};

}  // namespace kesh
