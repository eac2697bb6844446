#include <kesh/ImageGenerator.h>

#include <kesh/Image.h>
#include <kesh/Log.h>

namespace kesh {

Image* CheckerImageGenerator::generate(ImageFormat format, std::uint32_t width, std::uint32_t height) {
  if (checkSize == 0) {
    Log::error("Invalid check size");
    return nullptr;
  }
  // Pixel (i, j) is addressed before the image may turn a single column
  // into a row: its bytes are in the same order either way.
  Image* image = new Image(format, width, height);
  std::uint8_t* out = image->getPixels();
  const std::uint32_t pixelSize = getImageFormatSize(format);
  for (std::uint32_t j = 0; j < height; j++) {
    for (std::uint32_t i = 0; i < width; i++) {
      bool odd = ((i / checkSize) & 1u) != ((j / checkSize) & 1u);
      encodePixel(out, format, odd ? checkColor : defaultColor);
      out += pixelSize;
    }
  }
  return image;
}

}  // namespace kesh
