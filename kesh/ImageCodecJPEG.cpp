#include <kesh/ImageCodecJPEG.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>
#include <kesh/Ptr.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

// libjpeg's default error handler ends the program; ours formats the
// message and longjmps back to the setjmp of the function that called
// libjpeg. Every function below that calls setjmp holds only trivially
// destructible locals and changes no local after it, so a longjmp never
// skips a destructor nor reads a clobbered variable. C++ objects (the
// image, the input, the row buffers) live in their callers.

namespace kesh {

namespace {

constexpr JDIMENSION MAX_SIDE = 32768;
constexpr std::uint64_t MAX_PIXEL_BYTES = std::uint64_t(1) << 30;
// A progressive file may hold any number of scans, each a pass over the
// whole coefficient buffer: a hostile one could keep the decoder busy for
// minutes on a few kilobytes.
constexpr int MAX_SCANS = 500;
// What libjpeg may allocate for one image besides our own pixel buffer (a
// progressive file's coefficients need 2 bytes per sample). Beyond it the
// decoder would need backing store, which this build has not: it refuses.
constexpr long MAX_DECODER_MEMORY = long(1) << 30;
constexpr int WRITE_QUALITY = 95;
constexpr std::size_t READ_BLOCK = 1 << 16;

struct ErrorManager {
  jpeg_error_mgr base;  // first: libjpeg passes a pointer to it
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  const std::string* name;
  bool warned;
};

[[noreturn]] void onError(j_common_ptr common) {
  ErrorManager* errors = reinterpret_cast<ErrorManager*>(common->err);
  (*common->err->format_message)(common, errors->message);
  std::longjmp(errors->jump, 1);
}

// Level -1 is a warning about the data, higher levels are traces. The
// end of the data, which libjpeg patches over with an end marker and grey
// pixels, is an error here: a truncated file is refused, not shown half
// grey.
void onMessage(j_common_ptr common, int level) {
  ErrorManager* errors = reinterpret_cast<ErrorManager*>(common->err);
  if (level >= 0)
    return;
  if (common->err->msg_code == JWRN_JPEG_EOF)
    onError(common);
  common->err->num_warnings++;
  if (errors->warned)
    return;
  errors->warned = true;
  char message[JMSG_LENGTH_MAX];
  (*common->err->format_message)(common, message);
  Log::warning("JPEG image %s: %s", errors->name->empty() ? "(unnamed)" : errors->name->c_str(), message);
}

void onProgress(j_common_ptr common) {
  if (!common->is_decompressor)
    return;
  j_decompress_ptr info = reinterpret_cast<j_decompress_ptr>(common);
  if (info->input_scan_number > MAX_SCANS) {
    ErrorManager* errors = reinterpret_cast<ErrorManager*>(common->err);
    std::snprintf(errors->message, sizeof errors->message, "More than %d scans", MAX_SCANS);
    std::longjmp(errors->jump, 1);
  }
}

void setUpErrors(ErrorManager& errors, const std::string& name) {
  jpeg_std_error(&errors.base);
  errors.base.error_exit = onError;
  errors.base.emit_message = onMessage;
  errors.message[0] = '\0';
  errors.name = &name;
  errors.warned = false;
}

// " NAME", or nothing for an unnamed image, for messages.
std::string named(const std::string& name) {
  return name.empty() ? std::string() : " " + name;
}

struct Decoder {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  jpeg_progress_mgr progress{};
  bool created = false;
  ~Decoder() {
    if (created)
      jpeg_destroy_decompress(&info);
  }
};

bool readHeader(Decoder* d, const std::uint8_t* data, std::size_t size) {
  if (setjmp(d->errors.jump))
    return false;
  d->info.err = &d->errors.base;
  jpeg_create_decompress(&d->info);
  d->created = true;
  d->info.mem->max_memory_to_use = MAX_DECODER_MEMORY;
  d->progress.progress_monitor = onProgress;
  d->info.progress = &d->progress;
  jpeg_mem_src(&d->info, data, static_cast<unsigned long>(size));
  jpeg_save_markers(&d->info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&d->info, TRUE);
  switch (d->info.jpeg_color_space) {
    case JCS_GRAYSCALE:
      d->info.out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      d->info.out_color_space = JCS_CMYK;
      break;
    default:
      d->info.out_color_space = JCS_RGB;
      break;
  }
  d->info.dct_method = JDCT_ISLOW;
  return true;
}

bool start(Decoder* d) {
  if (setjmp(d->errors.jump))
    return false;
  jpeg_start_decompress(&d->info);
  return true;
}

// Reads every row into rows (the caller's table, one pointer per row).
bool readRows(Decoder* d, JSAMPARRAY rows) {
  if (setjmp(d->errors.jump))
    return false;
  while (d->info.output_scanline < d->info.output_height)
    jpeg_read_scanlines(&d->info, rows + d->info.output_scanline, d->info.output_height - d->info.output_scanline);
  jpeg_finish_decompress(&d->info);
  return true;
}

// The whole stream; false when it throws or memory runs out.
bool readAll(Stream& stream, std::vector<std::uint8_t>& data) {
  try {
    for (;;) {
      const std::size_t used = data.size();
      data.resize(used + READ_BLOCK);
      const std::size_t got = stream.read(data.data() + used, READ_BLOCK);
      data.resize(used + got);
      if (got == 0)
        return true;
    }
  } catch (...) {
    return false;
  }
}

// The Exif orientation (1 to 8) of the first APP1 marker that holds one,
// or 1. Nothing stored in the marker is trusted: every offset is checked
// against its length.
int exifOrientation(j_decompress_ptr info) {
  for (jpeg_saved_marker_ptr m = info->marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1 || m->data_length < 6 + 8 || std::memcmp(m->data, "Exif\0\0", 6) != 0)
      continue;
    const std::uint8_t* tiff = m->data + 6;
    const std::size_t size = m->data_length - 6;
    bool little;
    if (std::memcmp(tiff, "II*\0", 4) == 0)
      little = true;
    else if (std::memcmp(tiff, "MM\0*", 4) == 0)
      little = false;
    else
      continue;
    auto u16 = [&](std::size_t at) {
      return little ? unsigned(tiff[at] | tiff[at + 1] << 8) : unsigned(tiff[at] << 8 | tiff[at + 1]);
    };
    auto u32 = [&](std::size_t at) {
      return little ? std::uint32_t(u16(at) | std::uint32_t(u16(at + 2)) << 16)
                    : std::uint32_t(std::uint32_t(u16(at)) << 16 | u16(at + 2));
    };
    const std::uint32_t directory = u32(4);
    if (directory > size || size - directory < 2)
      continue;
    const unsigned entries = u16(directory);
    for (unsigned e = 0; e < entries; e++) {
      const std::size_t at = std::size_t(directory) + 2 + std::size_t(e) * 12;
      if (at + 12 > size)
        break;
      // Tag 0x0112, one SHORT stored in the value field itself.
      if (u16(at) == 0x0112 && u16(at + 2) == 3 && u32(at + 4) == 1) {
        const unsigned orientation = u16(at + 8);
        return orientation >= 1 && orientation <= 8 ? int(orientation) : 1;
      }
    }
  }
  return 1;
}

// Copies the decoded pixels (width × height, top row first) into out as
// they are to be seen under the Exif orientation: 2 to 4 mirror or turn
// half round, 5 to 8 exchange the sides (6 is a quarter turn clockwise, 8
// anticlockwise, 5 and 7 those turns mirrored).
void orient(const std::uint8_t* in, std::uint32_t width, std::uint32_t height, unsigned pixelSize, int orientation,
            std::uint8_t* out) {
  const bool exchanged = orientation >= 5;
  const std::uint32_t outWidth = exchanged ? height : width, outHeight = exchanged ? width : height;
  for (std::uint32_t oy = 0; oy < outHeight; oy++) {
    for (std::uint32_t ox = 0; ox < outWidth; ox++) {
      std::uint32_t sx = ox, sy = oy;
      switch (orientation) {
        case 2: sx = width - 1 - ox; break;
        case 3: sx = width - 1 - ox, sy = height - 1 - oy; break;
        case 4: sy = height - 1 - oy; break;
        case 5: sx = oy, sy = ox; break;
        case 6: sx = oy, sy = height - 1 - ox; break;
        case 7: sx = width - 1 - oy, sy = height - 1 - ox; break;
        case 8: sx = width - 1 - oy, sy = ox; break;
        default: break;
      }
      std::memcpy(out + (std::size_t(oy) * outWidth + ox) * pixelSize,
                  in + (std::size_t(sy) * width + sx) * pixelSize, pixelSize);
    }
  }
}

struct Encoder {
  jpeg_compress_struct info{};
  ErrorManager errors{};
  unsigned char* buffer = nullptr;  // malloc'd by libjpeg's memory destination
  unsigned long size = 0;
  bool created = false;
  ~Encoder() {
    if (created)
      jpeg_destroy_compress(&info);
    std::free(buffer);
  }
};

bool encode(Encoder* e, JDIMENSION width, JDIMENSION height, int components, JSAMPARRAY rows) {
  if (setjmp(e->errors.jump))
    return false;
  e->info.err = &e->errors.base;
  jpeg_create_compress(&e->info);
  e->created = true;
  jpeg_mem_dest(&e->info, &e->buffer, &e->size);
  e->info.image_width = width;
  e->info.image_height = height;
  e->info.input_components = components;
  e->info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&e->info);
  jpeg_set_quality(&e->info, WRITE_QUALITY, TRUE);
  for (int c = 0; c < e->info.num_components; c++)
    e->info.comp_info[c].h_samp_factor = e->info.comp_info[c].v_samp_factor = 1;
  e->info.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&e->info, TRUE);
  while (e->info.next_scanline < e->info.image_height)
    jpeg_write_scanlines(&e->info, rows + e->info.next_scanline, e->info.image_height - e->info.next_scanline);
  jpeg_finish_compress(&e->info);
  return true;
}

}  // namespace

ImageCodecJPEG::ImageCodecJPEG() : ResourceCodec<Image>("JPEG image codec") {
  addSuffix("jpg");
  addSuffix("jpeg");
  addSuffix("JPG");
  addSuffix("JPEG");
}

Image* ImageCodecJPEG::read(Stream& stream, const std::string& name) {
  std::vector<std::uint8_t> data;
  if (!readAll(stream, data)) {
    Log::error("Unable to read JPEG image%s", named(name).c_str());
    return nullptr;
  }
  if (data.size() < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) {
    Log::error("File is not a valid JPEG file");
    return nullptr;
  }

  Decoder d;
  setUpErrors(d.errors, name);
  if (!readHeader(&d, data.data(), data.size())) {
    Log::error("Cannot decode JPEG image%s: %s", named(name).c_str(), d.errors.message);
    return nullptr;
  }
  const JDIMENSION width = d.info.image_width, height = d.info.image_height;
  const bool grey = d.info.out_color_space == JCS_GRAYSCALE;
  const ImageFormat format = grey ? GREY8 : RGB888;
  if (width > MAX_SIDE || height > MAX_SIDE ||
      std::uint64_t(width) * height * getImageFormatSize(format) > MAX_PIXEL_BYTES) {
    Log::error("Image dimensions in JPEG file are too large");
    return nullptr;
  }
  const std::uint32_t limit = ImageSizeLimit::getCurrent();
  if (width > limit || height > limit) {
    Log::error("JPEG image%s of %ux%u pixels is larger than the limit of %u pixels a side", named(name).c_str(),
               unsigned(width), unsigned(height), unsigned(limit));
    return nullptr;
  }
  // Huffman coding spends at least one bit on every block of the first
  // scan, and the coarsest component has a block in every MCU: a file
  // shorter than that cannot hold its image. (libjpeg would fill the rest
  // with grey after a warning, at the cost of decoding all of it.)
  // Arithmetic coding has no such floor; the size limits bound it.
  if (!d.info.arith_code) {
    const int maxH = d.info.max_h_samp_factor > 0 ? d.info.max_h_samp_factor : 1;
    const int maxV = d.info.max_v_samp_factor > 0 ? d.info.max_v_samp_factor : 1;
    const std::uint64_t across = (std::uint64_t(width) + 8 * maxH - 1) / (8 * maxH);
    const std::uint64_t down = (std::uint64_t(height) + 8 * maxV - 1) / (8 * maxV);
    if (std::uint64_t(data.size()) * 8 < across * down) {
      Log::error("JPEG file is too short for its image dimensions");
      return nullptr;
    }
  }
  if (!start(&d)) {
    Log::error("Cannot decode JPEG image%s: %s", named(name).c_str(), d.errors.message);
    return nullptr;
  }
  // What start-up settled, checked rather than trusted: a row must be
  // exactly what the image holds.
  const int components = d.info.output_components;
  const int expected = grey ? 1 : d.info.out_color_space == JCS_CMYK ? 4 : 3;
  if (d.info.output_width != width || d.info.output_height != height || components != expected) {
    Log::error("Cannot decode JPEG image%s: unexpected output layout", named(name).c_str());
    return nullptr;
  }

  // Rows are decoded straight into the image, unless they must be
  // converted from CMYK or turned first (into a buffer of their own).
  const int orientation = exifOrientation(&d.info);
  const bool turned = orientation != 1;
  Ptr<Image> image;
  std::vector<std::uint8_t> cmyk, upright;
  std::vector<JSAMPROW> rows;
  const std::size_t rowSize = std::size_t(width) * getImageFormatSize(format);
  const std::size_t decodedRowSize = std::size_t(width) * unsigned(components);
  try {
    if (orientation >= 5)
      image = new Image(format, height, width, name);
    else
      image = new Image(format, width, height, name);
    if (components == 4)
      cmyk.resize(decodedRowSize * height);
    if (turned)
      upright.resize(rowSize * height);
    rows.resize(height);
  } catch (const Exception& e) {
    Log::error("%s", e.what());
    return nullptr;
  } catch (const std::bad_alloc&) {
    Log::error("Not enough memory for JPEG image%s", named(name).c_str());
    return nullptr;
  }
  std::uint8_t* decoded = turned ? upright.data() : image->getPixels();
  for (JDIMENSION r = 0; r < height; r++)
    rows[r] = components == 4 ? cmyk.data() + r * decodedRowSize : decoded + r * rowSize;
  if (!readRows(&d, rows.data())) {
    Log::error("Cannot decode JPEG image%s: %s", named(name).c_str(), d.errors.message);
    return nullptr;
  }
  if (components == 4) {
    // Adobe's files store inverted samples, which libjpeg passes on: 255
    // is no ink. Each colour is then its stored value times black's.
    // libjpeg flags such files by their Adobe marker; a file without it
    // (rare) holds plain ink amounts.
    const bool inverted = d.info.saw_Adobe_marker;
    std::uint8_t* out = decoded;
    for (std::size_t i = 0; i < std::size_t(width) * height; i++) {
      const std::uint8_t* s = cmyk.data() + 4 * i;
      const unsigned k = inverted ? s[3] : 255u - s[3];
      for (int c = 0; c < 3; c++) {
        const unsigned v = inverted ? s[c] : 255u - s[c];
        out[3 * i + c] = std::uint8_t((v * k + 127) / 255);
      }
    }
  }
  if (turned)
    orient(upright.data(), width, height, getImageFormatSize(format), orientation, image->getPixels());
  return image.release();
}

bool ImageCodecJPEG::write(Stream& stream, const Image& image) {
  int components;
  switch (image.getFormat()) {
    case ALPHA8:
    case GREY8:
      components = 1;
      break;
    case RGB888:
    case RGBX8888:
      components = 3;
      break;
    default:
      Log::error("JPEG cannot store image format of %s", image.getName().c_str());
      return false;
  }
  const std::uint32_t width = image.getWidth(), height = image.getHeight();
  if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
    Log::error("Image %s is too large for a JPEG file", image.getName().c_str());
    return false;
  }
  std::vector<std::uint8_t> packed;
  std::vector<JSAMPROW> rows(height);
  const std::size_t rowSize = std::size_t(width) * getImageFormatSize(image.getFormat());
  // libjpeg takes non-const rows but only reads them.
  std::uint8_t* pixels = const_cast<std::uint8_t*>(image.getPixels());
  if (image.getFormat() == RGBX8888) {
    packed.resize(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < std::size_t(width) * height; i++)
      std::memcpy(packed.data() + 3 * i, pixels + 4 * i, 3);
    pixels = packed.data();
  }
  const std::size_t stride = std::size_t(width) * unsigned(components);
  for (std::uint32_t r = 0; r < height; r++)
    rows[r] = pixels + r * (packed.empty() ? rowSize : stride);

  Encoder e;
  std::string name = image.getName();
  setUpErrors(e.errors, name);
  if (!encode(&e, width, height, components, rows.data())) {
    Log::error("Cannot encode JPEG image %s: %s", name.c_str(), e.errors.message);
    return false;
  }
  bool complete = false;
  try {
    complete = stream.write(e.buffer, e.size) == e.size;
  } catch (...) {
    complete = false;
  }
  if (!complete)
    Log::error("Unable to write JPEG data");
  return complete;
}

}  // namespace kesh
