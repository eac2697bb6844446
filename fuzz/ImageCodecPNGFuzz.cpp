// Feeds arbitrary bytes to the PNG reader. Whatever decodes is written
// back and read again: the second read must give the same pixels.
//
// Seed corpus (corpus/ImageCodecPNGFuzz/): small PNGs of every colour type
// and bit depth, with and without transparency chunks, interlaced and not,
// one pixel wide and one pixel high.

#include <kesh/ImageCodecPNG.h>
#include <kesh/Log.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

class Silent : public kesh::Log {
public:
  void write(Level, const std::string&) override {}
};

class BytesStream : public kesh::Stream {
public:
  BytesStream() = default;
  BytesStream(const std::uint8_t* data, std::size_t size) : bytes(reinterpret_cast<const char*>(data), size) {}
  std::size_t read(void* data, std::size_t size) override {
    std::size_t count = std::min(size, bytes.size() - position);
    std::memcpy(data, bytes.data() + position, count);
    position += count;
    return count;
  }
  std::size_t write(const void* data, std::size_t size) override {
    bytes.append(static_cast<const char*>(data), size);
    return size;
  }
  void flush() override {}
  bool isEOF() const override { return position == bytes.size(); }
  bool isReadable() const override { return true; }
  bool isWritable() const override { return true; }
  bool isSeekable() const override { return true; }
  std::uint32_t getSize() const override { return std::uint32_t(bytes.size()); }
  std::uint32_t getPosition() const override { return std::uint32_t(position); }
  bool setPosition(std::uint32_t p) override {
    if (p > bytes.size())
      return false;
    position = p;
    return true;
  }

  std::string bytes;
  std::size_t position = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kesh::ImageCodecPNG* codec = [] {
    delete kesh::Log::setSink(new Silent);
    return new kesh::ImageCodecPNG;
  }();

  BytesStream input(data, size);
  kesh::Ref<kesh::Image> image(codec->read(input, ""));
  if (!image)
    return 0;

  BytesStream output;
  if (!codec->write(output, *image))
    __builtin_trap();
  kesh::Ref<kesh::Image> again(codec->read(output, ""));
  if (!again || again->getFormat() != image->getFormat() || again->getWidth() != image->getWidth() ||
      again->getHeight() != image->getHeight() ||
      std::memcmp(again->getPixels(), image->getPixels(), image->getPixelDataSize()) != 0)
    __builtin_trap();
  return 0;
}
