// Feeds arbitrary bytes to the PNG reader. Whatever decodes is written
// back and read again: the second read must give the same pixels. Each
// input is also read under a small ImageSizeLimit, which must refuse
// every image with a longer side and only those, and under ImageFullDepth,
// which must read the same files at the same size.
//
// Seed corpus (corpus/ImageCodecPNGFuzz/): small PNGs of every colour type
// and bit depth, with and without transparency chunks, interlaced and not,
// one pixel wide and one pixel high.

#include "FuzzSupport.h"

#include <kesh/ImageCodecPNG.h>
#include <kesh/Log.h>
#include <kesh/MemoryStream.h>

#include <cstdint>
#include <cstring>

using kesh::MemoryStream;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = (delete kesh::Log::setSink(new fuzz::QuietLog), true);
  fuzz::names();
  static kesh::ImageCodecPNG png;
  kesh::ImageCodecPNG* codec = &png;
  (void)quiet;

  MemoryStream input = MemoryStream::view(data, size);
  kesh::Ref<kesh::Image> image(codec->read(input, ""));
  constexpr std::uint32_t LIMIT = 16;
  {
    const kesh::ImageSizeLimit limit(LIMIT);
    MemoryStream limitedInput = MemoryStream::view(data, size);
    kesh::Ref<kesh::Image> limited(codec->read(limitedInput, ""));
    const bool fits = image && image->getWidth() <= LIMIT && image->getHeight() <= LIMIT;
    if (bool(limited) != fits)
      __builtin_trap();
  }
  {
    // At full depth the same files read, at the same size, 16-bit ones
    // in the float pair of the byte format.
    const kesh::ImageFullDepth fullDepth;
    MemoryStream deepInput = MemoryStream::view(data, size);
    kesh::Ref<kesh::Image> deep(codec->read(deepInput, ""));
    if (bool(deep) != bool(image))
      __builtin_trap();
    if (deep && (deep->getWidth() != image->getWidth() || deep->getHeight() != image->getHeight() ||
                 kesh::getImageFormatChannelCount(deep->getFormat()) !=
                     kesh::getImageFormatChannelCount(image->getFormat())))
      __builtin_trap();
  }
  if (!image)
    return 0;

  MemoryStream output;
  if (!codec->write(output, *image))
    __builtin_trap();
  output.setPosition(0);
  kesh::Ref<kesh::Image> again(codec->read(output, ""));
  if (!again || again->getFormat() != image->getFormat() || again->getWidth() != image->getWidth() ||
      again->getHeight() != image->getHeight() ||
      std::memcmp(again->getPixels(), image->getPixels(), image->getPixelDataSize()) != 0)
    __builtin_trap();
  return 0;
}
