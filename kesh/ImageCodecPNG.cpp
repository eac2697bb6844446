#include <kesh/ImageCodecPNG.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>
#include <kesh/Ptr.h>

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// libpng reports errors by longjmp. Every function below that calls setjmp
// holds only trivially destructible locals, and the callbacks libpng calls
// hold no object with a destructor when they raise an error, so a longjmp
// never skips a destructor. C++ objects (the image, the row table, the
// input buffer) live in the callers of those functions, outside the jump.

namespace kesh {

namespace {

const png_byte SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Refusal limits for decoded images: a side beyond MAX_SIDE pixels, or more
// than MAX_PIXEL_BYTES of 8-bit pixels. Deflate cannot expand data by more
// than about 1032:1, so an image whose raw samples need more than
// MAX_INFLATE_RATIO times the file's length (plus some slack for tiny
// files) cannot be complete: before its buffer is allocated, the reader
// makes sure that the stream holds at least that many bytes.
constexpr png_uint_32 MAX_SIDE = 32768;
constexpr std::uint64_t MAX_PIXEL_BYTES = std::uint64_t(1) << 30;
constexpr std::uint64_t MAX_INFLATE_RATIO = 1040;
constexpr std::uint64_t INFLATE_SLACK = 4096;

void onError(png_structp png, png_const_charp message) {
  Log::error("libpng error: %s", message ? message : "");
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp message) {
  Log::warning("libpng warning: %s", message ? message : "");
}

// The stream after the signature. Bytes read ahead for the length check
// are handed out first, then libpng reads straight from the stream. Every
// read fills the whole request or raises an error: libpng never sees
// bytes that are not there.
struct Input {
  Stream* stream = nullptr;
  png_byte* ahead = nullptr;  // malloc'd; owned by the Decoder
  std::size_t aheadSize = 0;
  std::size_t aheadPosition = 0;
  std::uint64_t consumed = 0;  // bytes handed to libpng

  // Reads up to size bytes; fewer only at the end of the stream or when
  // it fails (a throwing stream counts as ended).
  std::size_t pull(png_byte* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      std::size_t got = 0;
      try {
        got = stream->read(out + done, size - done);
      } catch (...) {
        got = 0;
      }
      if (got == 0)
        break;
      done += got;
    }
    return done;
  }

  // Makes sure that at least total bytes of the file after the signature
  // have been seen, reading ahead as needed. False at the end of the
  // stream or when memory runs out.
  bool ensureSeen(std::uint64_t total) {
    const std::uint64_t seen = consumed + (aheadSize - aheadPosition);
    if (seen >= total)
      return true;
    const std::uint64_t missing = total - seen;
    if (missing > SIZE_MAX - aheadSize)
      return false;
    const std::size_t wanted = aheadSize + std::size_t(missing);
    void* grown = std::realloc(ahead, wanted);
    if (!grown)
      return false;
    ahead = static_cast<png_byte*>(grown);
    const std::size_t got = pull(ahead + aheadSize, std::size_t(missing));
    aheadSize += got;
    return got == missing;
  }
};

void readInput(png_structp png, png_bytep out, png_size_t length) {
  Input* input = static_cast<Input*>(png_get_io_ptr(png));
  const std::size_t buffered = std::min<std::size_t>(length, input->aheadSize - input->aheadPosition);
  if (buffered) {
    std::memcpy(out, input->ahead + input->aheadPosition, buffered);
    input->aheadPosition += buffered;
  }
  const std::size_t done = buffered + input->pull(out + buffered, length - buffered);
  input->consumed += done;
  if (done < length)
    png_error(png, "Unexpected end of PNG data");
}

struct Decoder {
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_infop endInfo = nullptr;
  Input input{};
  const std::string* name = nullptr;  // the image's, for messages
  // From the header, as stored in the file.
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int fileBitDepth = 0;
  int fileChannels = 0;
  // After the transformations.
  int bitDepth = 0;
  int colorType = 0;
  png_size_t rowBytes = 0;

  ~Decoder() {
    png_destroy_read_struct(&png, &info, &endInfo);
    std::free(input.ahead);
  }
};

// Reads up to the image data and sets up the transformations.
bool readHeader(Decoder* d) {
  if (setjmp(png_jmpbuf(d->png)))
    return false;
  png_set_read_fn(d->png, &d->input, readInput);
  png_set_sig_bytes(d->png, 8);
  png_read_info(d->png, d->info);
  d->width = png_get_image_width(d->png, d->info);
  d->height = png_get_image_height(d->png, d->info);
  d->fileBitDepth = png_get_bit_depth(d->png, d->info);
  d->fileChannels = png_get_channels(d->png, d->info);
  // Deep samples are kept only for a consumer that asked for them;
  // otherwise they are rounded to the nearest byte value, not cut.
  if (!(d->fileBitDepth == 16 && ImageFullDepth::isActive()))
    png_set_scale_16(d->png);
  // The samples come out in sRGB, which everything downstream takes
  // them to be: a file without gAMA or sRGB is assumed to be sRGB already,
  // and one whose gamma is that of sRGB within libpng's threshold is left
  // alone; any other gamma (a linear file, gAMA 1.0) is converted.
  // libpng's file gamma argument replaces the file's own: pass that on.
  double fileGamma = 0;
  if (!png_get_gAMA(d->png, d->info, &fileGamma) || !(fileGamma > 0))
    fileGamma = PNG_DEFAULT_sRGB;
  png_set_gamma(d->png, PNG_DEFAULT_sRGB, fileGamma);
  png_set_expand(d->png);
  png_set_interlace_handling(d->png);
  png_read_update_info(d->png, d->info);
  d->bitDepth = png_get_bit_depth(d->png, d->info);
  d->colorType = png_get_color_type(d->png, d->info);
  d->rowBytes = png_get_rowbytes(d->png, d->info);
  return true;
}

bool readRows(Decoder* d, png_bytepp rows) {
  if (setjmp(png_jmpbuf(d->png)))
    return false;
  png_read_image(d->png, rows);
  png_read_end(d->png, d->endInfo);
  return true;
}

ImageFormat formatForColorType(int colorType, bool deep) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
      return deep ? GREY32F : GREY8;
    case PNG_COLOR_TYPE_RGB:
      return deep ? RGB32F : RGB888;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return deep ? GREYALPHA32F : GREYALPHA88;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return deep ? RGBA32F : RGBA8888;
    default:
      return INVALID_IMAGE_FORMAT;
  }
}

// Whether the header describes an image this reader takes on; logs why not.
bool checkDimensions(Decoder& d) {
  const std::uint64_t pixels = std::uint64_t(d.width) * d.height;
  if (d.width > MAX_SIDE || d.height > MAX_SIDE || pixels * 4 > MAX_PIXEL_BYTES) {
    Log::error("Image dimensions in PNG file are too large");
    return false;
  }
  const std::uint32_t limit = ImageSizeLimit::getCurrent();
  if (d.width > limit || d.height > limit) {
    Log::error("PNG image %s%s%ux%u pixels is larger than the limit of %u pixels a side", d.name->c_str(),
               d.name->empty() ? "of " : " of ", unsigned(d.width), unsigned(d.height), unsigned(limit));
    return false;
  }
  const std::uint64_t rawBytes = pixels * std::uint64_t(d.fileBitDepth * d.fileChannels) / 8;
  if (rawBytes > INFLATE_SLACK && !d.input.ensureSeen((rawBytes - INFLATE_SLACK) / MAX_INFLATE_RATIO)) {
    Log::error("PNG file is too short for its image dimensions");
    return false;
  }
  return true;
}

struct Output {
  Stream* stream;
  bool failed;
};

void writeOutput(png_structp png, png_bytep data, png_size_t length) {
  Output* output = static_cast<Output*>(png_get_io_ptr(png));
  bool complete = false;
  try {
    complete = output->stream->write(data, length) == length;
  } catch (...) {
    complete = false;
  }
  if (!complete) {
    output->failed = true;
    png_error(png, "Unable to write PNG data");
  }
}

void flushOutput(png_structp png) {
  Output* output = static_cast<Output*>(png_get_io_ptr(png));
  try {
    output->stream->flush();
  } catch (...) {
    output->failed = true;
  }
  if (output->failed)
    png_error(png, "Unable to flush PNG data");
}

struct Encoder {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~Encoder() { png_destroy_write_struct(&png, &info); }
};

bool writeImage(Encoder* e, Output* output, png_uint_32 width, png_uint_32 height, int colorType,
                bool stripFiller, png_bytepp rows) {
  if (setjmp(png_jmpbuf(e->png)))
    return false;
  png_set_write_fn(e->png, output, writeOutput, flushOutput);
  png_set_IHDR(e->png, e->info, width, height, 8, colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(e->png, e->info);
  if (stripFiller)
    png_set_filler(e->png, 0, PNG_FILLER_AFTER);
  png_write_image(e->png, rows);
  png_write_end(e->png, e->info);
  return true;
}

}  // namespace

ImageCodecPNG::ImageCodecPNG() : ResourceCodec<Image>("PNG image codec") {
  addSuffix("png");
}

Image* ImageCodecPNG::read(Stream& stream, const std::string& name) {
  png_byte signature[8];
  std::size_t header = 0;
  while (header < 8) {
    std::size_t got = stream.read(signature + header, 8 - header);
    if (got == 0)
      break;
    header += got;
  }
  if (header == 0) {
    Log::error("Unable to read PNG file header");
    return nullptr;
  }
  if (header < 8 || std::memcmp(signature, SIGNATURE, 8) != 0) {
    Log::error("File is not a valid PNG file");
    return nullptr;
  }

  Decoder d;
  // The structures are made for the libpng this was compiled against,
  // which refuses any other version string.
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
  if (!d.png)
    return nullptr;
  d.info = png_create_info_struct(d.png);
  d.endInfo = png_create_info_struct(d.png);
  if (!d.info || !d.endInfo)
    return nullptr;
  d.input.stream = &stream;
  d.name = &name;

  if (!readHeader(&d) || !checkDimensions(d))
    return nullptr;
  const bool deep = d.bitDepth == 16;
  if (d.bitDepth != 8 && !deep) {
    Log::error("Unsupported bit depth in PNG file");
    return nullptr;
  }
  const ImageFormat format = formatForColorType(d.colorType, deep);
  if (format == INVALID_IMAGE_FORMAT) {
    Log::error("Unsupported color type in PNG file");
    return nullptr;
  }
  const std::size_t channels = getImageFormatChannelCount(format);
  const std::size_t rowSize = std::size_t(d.width) * getImageFormatSize(format);
  if (d.rowBytes != std::size_t(d.width) * channels * (deep ? 2 : 1)) {
    Log::error("Unsupported color type in PNG file");
    return nullptr;
  }

  Ptr<Image> image;
  try {
    image = new Image(format, d.width, d.height, name);
  } catch (const Exception& e) {
    Log::error("%s", e.what());
    return nullptr;
  }
  // Row r at r × rowSize: a single column stored as a one-dimensional
  // image keeps the same byte order. Deep samples (big-endian 16-bit) go
  // to a buffer of their own first, half the size of the float image.
  std::vector<png_byte> samples;
  std::vector<png_bytep> rows;
  try {
    if (deep)
      samples.resize(d.rowBytes * d.height);
    rows.resize(d.height);
  } catch (const std::bad_alloc&) {
    Log::error("Not enough memory for PNG image %s", name.c_str());
    return nullptr;
  }
  for (png_uint_32 r = 0; r < d.height; r++)
    rows[r] = deep ? samples.data() + r * d.rowBytes : image->getPixels() + r * rowSize;
  if (!readRows(&d, rows.data()))
    return nullptr;
  if (deep) {
    std::uint8_t* out = image->getPixels();
    const std::size_t count = samples.size() / 2;
    for (std::size_t i = 0; i < count; i++) {
      const float value = float((unsigned(samples[2 * i]) << 8 | samples[2 * i + 1]) / 65535.0);
      std::memcpy(out + 4 * i, &value, 4);
    }
  }
  return image.release();
}

bool ImageCodecPNG::write(Stream& stream, const Image& image) {
  Encoder e;
  e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
  if (!e.png) {
    Log::error("Unable to create write struct");
    return false;
  }
  png_set_filter(e.png, 0, PNG_FILTER_NONE);
  e.info = png_create_info_struct(e.png);
  if (!e.info) {
    Log::error("Unable to create info struct");
    return false;
  }

  int colorType;
  switch (image.getFormat()) {
    case ALPHA8:
    case GREY8:
      colorType = PNG_COLOR_TYPE_GRAY;
      break;
    case GREYALPHA88:
      colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
      break;
    case RGB888:
    case RGBX8888:
      colorType = PNG_COLOR_TYPE_RGB;
      break;
    case RGBA8888:
      colorType = PNG_COLOR_TYPE_RGB_ALPHA;
      break;
    default:
      Log::error("Unable to encode image format");
      return false;
  }

  const std::size_t rowSize = std::size_t(image.getWidth()) * getImageFormatSize(image.getFormat());
  std::vector<png_bytep> rows(image.getHeight());
  // libpng takes non-const rows but only reads them when writing.
  png_bytep pixels = const_cast<png_bytep>(image.getPixels());
  for (std::uint32_t r = 0; r < image.getHeight(); r++)
    rows[r] = pixels + r * rowSize;

  Output output{&stream, false};
  return writeImage(&e, &output, image.getWidth(), image.getHeight(), colorType,
                    image.getFormat() == RGBX8888, rows.data());
}

}  // namespace kesh
