#include <kesh/Image.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace kesh {

namespace {

// Truncates toward zero and keeps the low eight bits, so 1.5 wraps to 126
// instead of saturating. Values too large for a 32-bit integer, and NaN,
// give 0 rather than the undefined conversion.
std::uint8_t toByte(float value) {
  float scaled = value * 255.f;
  if (!(scaled > -2147483648.f && scaled < 2147483648.f))
    return 0;
  return std::uint8_t(std::uint32_t(std::int32_t(scaled)) & 0xFFu);
}

float fromByte(std::uint8_t value) {
  return float(value) / 255.f;
}

// The weights are single-precision constants but the sum and its scaling
// to a byte are kept in double: the weights sum to slightly less than 1,
// so white re-encodes as grey 254, not 255.
double luminance(const ColorRGBA& c) {
  return double(0.3f) * c.r + double(0.59f) * c.g + double(0.11f) * c.b;
}

std::uint8_t toByte(double value) {
  double scaled = value * 255.0;
  if (!(scaled > -2147483648.0 && scaled < 2147483648.0))
    return 0;
  return std::uint8_t(std::uint32_t(std::int32_t(scaled)) & 0xFFu);
}

float readFloat(const std::uint8_t* p, unsigned index) {
  float value;
  std::memcpy(&value, p + index * sizeof(float), sizeof(float));
  return value;
}

void writeFloat(std::uint8_t* p, unsigned index, float value) {
  std::memcpy(p + index * sizeof(float), &value, sizeof(float));
}

// The byte count of width × height pixels, or 0 when it does not fit the
// 32-bit size of a Block.
std::uint32_t bufferSize(ImageFormat format, std::uint32_t width, std::uint32_t height) {
  std::uint64_t size = std::uint64_t(width) * height * getImageFormatSize(format);
  return size > UINT32_MAX ? 0 : std::uint32_t(size);
}

// Decoded colours of a whole image, row by row.
std::vector<ColorRGBA> decodeAll(const std::uint8_t* pixels, ImageFormat format, std::size_t count) {
  std::vector<ColorRGBA> colors(count);
  const std::uint32_t size = getImageFormatSize(format);
  for (std::size_t i = 0; i < count; i++)
    colors[i] = decodePixel(pixels + i * size, format);
  return colors;
}

// The source position of target index i on an axis: the first and last
// target pixels land exactly on the first and last source pixels. An axis
// resampled to one pixel takes the first source pixel.
float sourcePosition(std::uint32_t i, std::uint32_t oldExtent, std::uint32_t newExtent) {
  if (newExtent == 1)
    return 0.f;
  return float(i) * float(oldExtent - 1) / float(newExtent - 1);
}

struct Sample {
  std::uint32_t low;
  std::uint32_t high;
  float fraction;
};

Sample sampleAt(float position, std::uint32_t oldExtent) {
  const std::uint32_t last = oldExtent - 1;
  float low = std::floor(position);
  Sample s;
  s.low = std::min(std::uint32_t(low), last);
  s.high = std::min(std::uint32_t(std::ceil(position)), last);
  s.fraction = position - low;
  return s;
}

ColorRGBA mix(const ColorRGBA& a, const ColorRGBA& b, float t) {
  const float u = 1.f - t;
  return ColorRGBA(u * a.r + t * b.r, u * a.g + t * b.g, u * a.b + t * b.b, u * a.a + t * b.a);
}

}  // namespace

ColorRGBA decodePixel(const std::uint8_t* p, ImageFormat format) {
  switch (format) {
    case ALPHA8:
      return ColorRGBA(0.f, 0.f, 0.f, fromByte(p[0]));
    case GREY8: {
      float g = fromByte(p[0]);
      return ColorRGBA(g, g, g, 1.f);
    }
    case GREYALPHA88: {
      float g = fromByte(p[0]);
      return ColorRGBA(g, g, g, fromByte(p[1]));
    }
    case RGB888:
    case RGBX8888:
      return ColorRGBA(fromByte(p[0]), fromByte(p[1]), fromByte(p[2]), 1.f);
    case RGBA8888:
      return ColorRGBA(fromByte(p[0]), fromByte(p[1]), fromByte(p[2]), fromByte(p[3]));
    case ALPHA32F:
      return ColorRGBA(0.f, 0.f, 0.f, readFloat(p, 0));
    case GREY32F: {
      float g = readFloat(p, 0);
      return ColorRGBA(g, g, g, 1.f);
    }
    case GREYALPHA32F: {
      float g = readFloat(p, 0);
      return ColorRGBA(g, g, g, readFloat(p, 1));
    }
    case RGB32F:
    case RGBX32F:
      return ColorRGBA(readFloat(p, 0), readFloat(p, 1), readFloat(p, 2), 1.f);
    case RGBA32F:
      return ColorRGBA(readFloat(p, 0), readFloat(p, 1), readFloat(p, 2), readFloat(p, 3));
    case INVALID_IMAGE_FORMAT:
      break;
  }
  return ColorRGBA();
}

void encodePixel(std::uint8_t* p, ImageFormat format, const ColorRGBA& c) {
  switch (format) {
    case ALPHA8:
      p[0] = toByte(c.a);
      return;
    case GREY8:
      p[0] = toByte(luminance(c));
      return;
    case GREYALPHA88:
      p[0] = toByte(luminance(c));
      p[1] = toByte(c.a);
      return;
    case RGB888:
    case RGBX8888:
      p[0] = toByte(c.r);
      p[1] = toByte(c.g);
      p[2] = toByte(c.b);
      return;
    case RGBA8888:
      p[0] = toByte(c.r);
      p[1] = toByte(c.g);
      p[2] = toByte(c.b);
      p[3] = toByte(c.a);
      return;
    case ALPHA32F:
      writeFloat(p, 0, c.a);
      return;
    case GREY32F:
      writeFloat(p, 0, float(luminance(c)));
      return;
    case GREYALPHA32F:
      writeFloat(p, 0, float(luminance(c)));
      writeFloat(p, 1, c.a);
      return;
    case RGB32F:
    case RGBX32F:
      writeFloat(p, 0, c.r);
      writeFloat(p, 1, c.g);
      writeFloat(p, 2, c.b);
      return;
    case RGBA32F:
      writeFloat(p, 0, c.r);
      writeFloat(p, 1, c.g);
      writeFloat(p, 2, c.b);
      writeFloat(p, 3, c.a);
      return;
    case INVALID_IMAGE_FORMAT:
      return;
  }
}

namespace {
thread_local std::uint32_t currentSideLimit = UINT32_MAX;
}  // namespace

ImageSizeLimit::ImageSizeLimit(std::uint32_t side) : previous(currentSideLimit) {
  currentSideLimit = std::min(previous, side);
}

ImageSizeLimit::~ImageSizeLimit() {
  currentSideLimit = previous;
}

std::uint32_t ImageSizeLimit::getCurrent() {
  return currentSideLimit;
}

namespace {
thread_local bool fullDepth = false;
}  // namespace

ImageFullDepth::ImageFullDepth() : previous(fullDepth) {
  fullDepth = true;
}

ImageFullDepth::~ImageFullDepth() {
  fullDepth = previous;
}

bool ImageFullDepth::isActive() {
  return fullDepth;
}

Image::Image(ImageFormat format, std::uint32_t width, std::uint32_t height, const std::string& name)
    : Resource<Image>(name), width(width), height(height), format(format) {
  if (!isValidImageFormat(format))
    throw Exception("Invalid image format");
  if (width == 0 || height == 0)
    throw Exception("Invalid image size");
  if (this->width == 1 && this->height > 1)
    std::swap(this->width, this->height);
  const std::uint32_t size = bufferSize(format, width, height);
  if (size == 0)
    throw Exception("Invalid image size");
  pixels.resize(size);
  std::memset(pixels.getData(), 0, size);
}

Image::Image(const Image& source)
    : RefObject<Image>(source),
      Resource<Image>(source),
      width(source.width),
      height(source.height),
      format(source.format),
      pixels(source.pixels) {}

Image::~Image() = default;

bool Image::convert(ImageFormat target) {
  if (!isValidImageFormat(target))
    return false;
  if (target == format)
    return true;
  // A single channel means the same bytes whether it is read as grey or
  // as alpha.
  if ((format == ALPHA8 && target == GREY8) || (format == GREY8 && target == ALPHA8) ||
      (format == ALPHA32F && target == GREY32F) || (format == GREY32F && target == ALPHA32F)) {
    format = target;
    return true;
  }
  const std::uint32_t size = bufferSize(target, width, height);
  if (size == 0)
    return false;
  Block converted(size);
  std::memset(converted.getData(), 0, size);
  const std::uint32_t sourceSize = getImageFormatSize(format);
  const std::uint32_t targetSize = getImageFormatSize(target);
  const std::size_t count = std::size_t(width) * height;
  const std::uint8_t* from = pixels.getData();
  std::uint8_t* to = converted.getData();
  for (std::size_t i = 0; i < count; i++)
    encodePixel(to + i * targetSize, target, decodePixel(from + i * sourceSize, format));
  pixels = converted;
  format = target;
  return true;
}

bool Image::resize(std::uint32_t newWidth, std::uint32_t newHeight) {
  if (newWidth == 0 || newHeight == 0)
    throw Exception("Invalid image target size");
  if (newWidth == width && newHeight == height)
    return true;
  const std::uint32_t size = bufferSize(format, newWidth, newHeight);
  if (size == 0)
    throw Exception("Invalid image target size");

  const std::vector<ColorRGBA> source = decodeAll(pixels.getData(), format, std::size_t(width) * height);
  Block resampled(size);
  std::memset(resampled.getData(), 0, size);
  const std::uint32_t pixelSize = getImageFormatSize(format);

  std::vector<Sample> columns(newWidth);
  for (std::uint32_t j = 0; j < newWidth; j++)
    columns[j] = sampleAt(sourcePosition(j, width, newWidth), width);

  // With a source height of 1 every row samples row 0 with fraction 0,
  // which reduces exactly to the one-dimensional formula.
  std::uint8_t* out = resampled.getData();
  for (std::uint32_t i = 0; i < newHeight; i++) {
    const Sample row = sampleAt(sourcePosition(i, height, newHeight), height);
    const ColorRGBA* top = source.data() + std::size_t(row.low) * width;
    const ColorRGBA* bottom = source.data() + std::size_t(row.high) * width;
    for (std::uint32_t j = 0; j < newWidth; j++) {
      const Sample& col = columns[j];
      ColorRGBA upper = mix(top[col.low], top[col.high], col.fraction);
      ColorRGBA color;
      if (height == 1) {
        color = upper;
      } else {
        ColorRGBA lower = mix(bottom[col.low], bottom[col.high], col.fraction);
        color = mix(upper, lower, row.fraction);
      }
      encodePixel(out, format, color);
      out += pixelSize;
    }
  }

  pixels = resampled;
  width = newWidth;
  height = newHeight;
  // A single column is kept as a one-dimensional image; its bytes are
  // already in the order of a single row.
  if (width == 1 && height > 1)
    std::swap(width, height);
  return true;
}

void Image::flipVertically() {
  const std::size_t rowSize = std::size_t(width) * getImageFormatSize(format);
  std::vector<std::uint8_t> scratch(rowSize);
  std::uint8_t* data = pixels.getData();
  for (std::uint32_t top = 0, bottom = height - 1; top < bottom; top++, bottom--) {
    std::uint8_t* a = data + top * rowSize;
    std::uint8_t* b = data + bottom * rowSize;
    std::memcpy(scratch.data(), a, rowSize);
    std::memcpy(a, b, rowSize);
    std::memcpy(b, scratch.data(), rowSize);
  }
}

bool Image::crop(const ImageArea& area) {
  Ptr<Image> part(getArea(area));
  if (!part) {
    Log::error("Invalid image area dimensions");
    return false;
  }
  // The part has the same format, so only the extents and bytes move over.
  width = part->width;
  height = part->height;
  pixels = part->pixels;
  return true;
}

Image* Image::getArea(const ImageArea& area) const {
  if (area.x >= width || area.y >= height || area.width == 0 || area.height == 0)
    return nullptr;
  const std::uint32_t w = std::min(area.width, width - area.x);
  const std::uint32_t h = std::min(area.height, height - area.y);
  Image* part = new Image(format, w, h);
  const std::size_t pixelSize = getImageFormatSize(format);
  const std::size_t sourceRow = std::size_t(width) * pixelSize;
  const std::size_t partRow = std::size_t(w) * pixelSize;
  // The part's bytes are its rows back to back, whether it ended up one-
  // or two-dimensional.
  for (std::uint32_t r = 0; r < h; r++)
    std::memcpy(part->pixels.getData() + r * partRow,
                pixels.getData() + (area.y + r) * sourceRow + area.x * pixelSize, partRow);
  return part;
}

}  // namespace kesh
