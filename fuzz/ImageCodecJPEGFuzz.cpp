// Feeds arbitrary bytes to the JPEG reader. Whatever decodes is grey or
// RGB within the reader's size limits; it is written back and read again
// with the same size and format. Each input is also read under a small
// ImageSizeLimit, which must refuse every image with a longer side and
// only those. A refusal must come back as null, never as the end of the
// process (libjpeg's own error handler would exit).
//
// Seed corpus (corpus/ImageCodecJPEGFuzz/): small baseline files in grey,
// RGB without and with chroma subsampling, CMYK, with restart markers,
// one pixel wide and one pixel high, and a progressive one.

#include "FuzzSupport.h"

#include <kesh/ImageCodecJPEG.h>
#include <kesh/Log.h>
#include <kesh/MemoryStream.h>

#include <cstdint>

using kesh::MemoryStream;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = (delete kesh::Log::setSink(new fuzz::QuietLog), true);
  fuzz::names();
  static kesh::ImageCodecJPEG jpeg;
  kesh::ImageCodecJPEG* codec = &jpeg;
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
  if (!image)
    return 0;
  if (image->getFormat() != kesh::GREY8 && image->getFormat() != kesh::RGB888)
    __builtin_trap();
  if (image->getWidth() > 32768 || image->getHeight() > 32768)
    __builtin_trap();

  MemoryStream output;
  if (!codec->write(output, *image))
    __builtin_trap();
  output.setPosition(0);
  kesh::Ref<kesh::Image> again(codec->read(output, ""));
  if (!again || again->getFormat() != image->getFormat() || again->getWidth() != image->getWidth() ||
      again->getHeight() != image->getHeight())
    __builtin_trap();
  return 0;
}
