#include <kesh/ImageCodecPNG.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>
#include <kesh/Ptr.h>

#include <png.h>

#include <cstring>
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
// MAX_INFLATE_RATIO times the whole file (plus some slack for tiny files)
// cannot be complete; it is refused before its buffer is allocated.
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

// The file after its signature, held in memory: reads check the remaining
// length and never run past it.
struct Input {
  const png_byte* data;
  std::size_t size;
  std::size_t position;
};

void readInput(png_structp png, png_bytep out, png_size_t length) {
  Input* input = static_cast<Input*>(png_get_io_ptr(png));
  if (length > input->size - input->position)
    png_error(png, "Unexpected end of PNG data");
  std::memcpy(out, input->data + input->position, length);
  input->position += length;
}

struct Decoder {
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_infop endInfo = nullptr;
  Input input{};
  // From the header, as stored in the file.
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int fileBitDepth = 0;
  int fileChannels = 0;
  // After the transformations.
  int bitDepth = 0;
  int colorType = 0;
  png_size_t rowBytes = 0;

  ~Decoder() { png_destroy_read_struct(&png, &info, &endInfo); }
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
  png_set_strip_16(d->png);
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

ImageFormat formatForColorType(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
      return GREY8;
    case PNG_COLOR_TYPE_RGB:
      return RGB888;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return GREYALPHA88;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return RGBA8888;
    default:
      return INVALID_IMAGE_FORMAT;
  }
}

// Whether the header describes an image this reader takes on; logs why not.
bool checkDimensions(const Decoder& d, std::size_t fileSize) {
  const std::uint64_t pixels = std::uint64_t(d.width) * d.height;
  if (d.width > MAX_SIDE || d.height > MAX_SIDE || pixels * 4 > MAX_PIXEL_BYTES) {
    Log::error("Image dimensions in PNG file are too large");
    return false;
  }
  const std::uint64_t rawBytes = pixels * std::uint64_t(d.fileBitDepth * d.fileChannels) / 8;
  if (rawBytes > MAX_INFLATE_RATIO * fileSize + INFLATE_SLACK) {
    Log::error("PNG file is too short for its image dimensions");
    return false;
  }
  return true;
}

// Pulls everything the stream still holds; grows only with data that
// actually arrives.
void readRest(Stream& stream, std::vector<png_byte>& out) {
  std::size_t used = out.size();
  for (;;) {
    out.resize(used + 65536);
    std::size_t got = stream.read(out.data() + used, 65536);
    used += got;
    if (got == 0)
      break;
  }
  out.resize(used);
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
  std::vector<png_byte> data(8);
  std::size_t header = 0;
  while (header < 8) {
    std::size_t got = stream.read(data.data() + header, 8 - header);
    if (got == 0)
      break;
    header += got;
  }
  if (header == 0) {
    Log::error("Unable to read PNG file header");
    return nullptr;
  }
  if (header < 8 || std::memcmp(data.data(), SIGNATURE, 8) != 0) {
    Log::error("File is not a valid PNG file");
    return nullptr;
  }
  readRest(stream, data);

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
  d.input = Input{data.data(), data.size(), 8};

  if (!readHeader(&d) || !checkDimensions(d, data.size()))
    return nullptr;
  if (d.bitDepth != 8) {
    Log::error("Unsupported bit depth in PNG file");
    return nullptr;
  }
  const ImageFormat format = formatForColorType(d.colorType);
  if (format == INVALID_IMAGE_FORMAT) {
    Log::error("Unsupported color type in PNG file");
    return nullptr;
  }
  const std::size_t rowSize = std::size_t(d.width) * getImageFormatSize(format);
  if (d.rowBytes != rowSize) {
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
  // image keeps the same byte order.
  std::vector<png_bytep> rows(d.height);
  for (png_uint_32 r = 0; r < d.height; r++)
    rows[r] = image->getPixels() + r * rowSize;
  if (!readRows(&d, rows.data()))
    return nullptr;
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
