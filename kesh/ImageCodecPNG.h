#pragma once

#include <kesh/Image.h>
#include <kesh/Resource.h>

#include <string>

namespace kesh {

// Reads and writes PNG files: the codec "PNG image codec", suffix "png".
//
// Reading accepts every PNG colour type and bit depth: 16-bit samples
// are rounded to the nearest 8-bit value (v × 255 / 65535), or, while an
// ImageFullDepth lives, kept whole as floats (v / 65535); palettes become
// RGB, grey below 8 bits is widened (v × 255 / (2^depth - 1), exactly),
// and a transparency chunk becomes an alpha channel; interlaced files are
// assembled. The result is GREY8, GREYALPHA88, RGB888 or RGBA8888 (their
// float pairs for kept 16-bit files), top row first. Samples come out
// sRGB-encoded: a file with a gAMA chunk far from sRGB's (a linear one)
// is converted to sRGB; one with sRGB, a gAMA of about 1/2.2 or neither
// is taken as stored. Colour profiles (iCCP, cHRM) are ignored. Files whose image could not fit in their own compressed data, or
// larger than 32768 pixels on a side or 1 GiB of pixels, or with a side
// beyond the thread's ImageSizeLimit ("PNG image %s of %ux%u pixels is
// larger than the limit of %u pixels a side"), are refused from their
// header, before anything is allocated for them. The pixels are decoded
// straight into the new image's own buffer.
//
// Writing takes the byte formats (RGBX8888 is written as RGB without its
// padding byte), 8 bits per channel, no interlacing, no row filtering.
class ImageCodecPNG : public ResourceCodec<Image> {
public:
  ImageCodecPNG();

  using ResourceCodec<Image>::read;
  using ResourceCodec<Image>::write;
  [[nodiscard]] Image* read(Stream& stream, const std::string& name) override;
  [[nodiscard]] bool write(Stream& stream, const Image& image) override;
};

}  // namespace kesh
