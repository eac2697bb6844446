#pragma once

#include <kesh/Image.h>
#include <kesh/Resource.h>

#include <string>

namespace kesh {

// Reads and writes JPEG files through libjpeg-turbo: the codec "JPEG image
// codec", suffixes "jpg", "jpeg", "JPG" and "JPEG" (cameras write the
// capitals; suffixes compare exactly).
//
// Reading takes baseline, extended and progressive files, 8 bits per
// sample. Grey files give GREY8; YCbCr and RGB files give RGB888 (chroma
// upsampled smoothly, the accurate integer transform); CMYK and YCCK files
// (as Adobe tools write them, with inverted samples) give RGB888 with each
// colour scaled by its black. Top row first, as the picture is meant to be
// seen: an Exif orientation (as cameras and phones write) is applied, so
// a portrait photo stored sideways comes out upright, its sides exchanged
// for orientations 5 to 8. The whole stream is read into memory first.
//
// Refused, with an error and null, never by ending the program:
// - a file that does not start as a JPEG ("File is not a valid JPEG file");
// - a broken or truncated one ("Cannot decode JPEG image %s: %s" with
//   libjpeg's reason, such as "Premature end of JPEG file");
// - from the header, before any pixel is allocated: one larger than 32768
//   pixels on a side or 1 GiB of pixels ("Image dimensions in JPEG file
//   are too large"), one with a side beyond the thread's ImageSizeLimit
//   ("JPEG image %s of %ux%u pixels is larger than the limit of %u pixels
//   a side"), one whose data is too short for the blocks its header
//   claims ("JPEG file is too short for its image dimensions");
// - one with more than 500 scans ("Cannot decode JPEG image %s: More than
//   500 scans").
// Damage that libjpeg decodes through (a bad code, stray bytes before a
// marker) is a warning, logged once per image ("JPEG image %s: %s").
//
// Writing takes GREY8, ALPHA8 (as grey), RGB888 and RGBX8888 (without its
// padding byte) at quality 95, colour without chroma subsampling. Formats
// with alpha or float samples are refused ("JPEG cannot store image format
// of %s").
class ImageCodecJPEG : public ResourceCodec<Image> {
public:
  ImageCodecJPEG();

  using ResourceCodec<Image>::read;
  using ResourceCodec<Image>::write;
  [[nodiscard]] Image* read(Stream& stream, const std::string& name) override;
  [[nodiscard]] bool write(Stream& stream, const Image& image) override;
};

}  // namespace kesh
