/*
 * Turns an image into one height per pixel, in the image's own pixel order: grey is taken
 * directly, colour as a weighted sum, bytes scaled to 0 to 1, floats left unclamped.
 */
#include <tovel/render/HeightmapSamples.h>

#include <kesh/Log.h>

#include <cstring>

namespace tovel::render {

namespace {

// Copies the bytes because a pixel pointer need not be aligned for a float.
float floatAt(const std::uint8_t* pixel, unsigned channel) {
  float value;
  std::memcpy(&value, pixel + 4 * channel, sizeof value);
  return value;
}

}  // namespace

// An unsupported format returns false before heights is touched; otherwise its old contents are
// overwritten.
bool readHeightmapSamples(const kesh::Image& heightmap, std::vector<float>& heights) {
  const kesh::ImageFormat format = heightmap.getFormat();
  const bool grey = format == kesh::GREY8 || format == kesh::GREYALPHA88 || format == kesh::GREY32F ||
                    format == kesh::GREYALPHA32F;
  const bool colour = format == kesh::RGB888 || format == kesh::RGBX8888 || format == kesh::RGBA8888 ||
                      format == kesh::RGB32F || format == kesh::RGBX32F || format == kesh::RGBA32F;
  if (!grey && !colour) {
    kesh::Log::error("Heightmap must be a grey, RGB or RGBA image");
    return false;
  }
  const std::size_t count = std::size_t(heightmap.getWidth()) * heightmap.getHeight();
  const std::size_t pixelSize = kesh::getImageFormatSize(format);
  const bool floats = kesh::isFloatImageFormat(format);
  const std::uint8_t* pixels = heightmap.getPixels();
  heights.resize(count);
  for (std::size_t i = 0; i < count; i++) {
    // The stride covers the whole pixel, so alpha or padding is stepped over unread.
    const std::uint8_t* p = pixels + i * pixelSize;
    if (floats) {
      // Exact for grey stored as RGB: 299 v + 587 v + 114 v is exact in
      // double for any float v, and so is dividing 1000 v by 1000.
      heights[i] = grey ? floatAt(p, 0)
                        : float((299.0 * floatAt(p, 0) + 587.0 * floatAt(p, 1) + 114.0 * floatAt(p, 2)) / 1000.0);
    } else {
      // The weights add up to 1000, so grey 51 and RGB (51, 51, 51) both give 51000, a height of
      // 0.2.
      const unsigned sum = grey ? 1000u * p[0] : 299u * p[0] + 587u * p[1] + 114u * p[2];
      heights[i] = float(sum / 255000.0);
    }
  }
  return true;
}

}  // namespace tovel::render
