// Loading a 1024 by 1024 RGBA PNG through the resource system (search
// path, codec, stream, image) against libpng decoding the same file on
// its own, once through its simplified API and once through a plain
// read loop. Target: the resource path at most 1.2 times libpng's time.
// Every decoder gets a fresh pixel buffer per load, as a loader that hands
// out new images must: reusing one would leave out the page faults.

#include <kesh/Image.h>
#include <kesh/Library.h>
#include <kesh/Ptr.h>
#include <kesh/Resource.h>

#include <benchmark/benchmark.h>
// The reference decoders are libpng's own.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr std::uint32_t SIZE = 1024;

// A folder holding bench-image.png: smooth gradients with some noise, so
// that it compresses like a photograph-ish texture rather than a flat fill.
struct Fixture {
  std::string folder;
  std::string file;
  kesh::Ptr<kesh::Library> library = kesh::Library::create();
  bool written = false;  // every bench skips when the image could not be written

  Fixture() {
    char pattern[] = "/tmp/imagebench.XXXXXX";
    folder = mkdtemp(pattern);
    file = folder + "/bench-image.png";
    kesh::Image image(kesh::RGBA8888, SIZE, SIZE);
    std::uint8_t* p = image.getPixels();
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < SIZE; y++)
      for (std::uint32_t x = 0; x < SIZE; x++) {
        seed = seed * 1664525u + 1013904223u;
        std::uint8_t noise = std::uint8_t(seed >> 28);
        *p++ = std::uint8_t(x / 4 + noise);
        *p++ = std::uint8_t(y / 4 + noise);
        *p++ = std::uint8_t((x + y) / 8);
        *p++ = std::uint8_t(255 - noise);
      }
    written = kesh::Resource<kesh::Image>::save(file, image);
    kesh::Resource<kesh::Image>::addSearchPath(folder);
  }
  ~Fixture() {
    std::remove(file.c_str());
    rmdir(folder.c_str());
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

bool haveImage(benchmark::State& state) {
  if (fixture().written)
    return true;
  state.SkipWithError("cannot write the bench image");
  return false;
}

void loadThroughResources(benchmark::State& state) {
  if (!haveImage(state))
    return;
  for (auto _ : state) {
    kesh::Ref<kesh::Image> image(kesh::Resource<kesh::Image>::load("bench-image"));
    if (!image || image->getWidth() != SIZE) {
      state.SkipWithError("load failed");
      break;
    }
    benchmark::DoNotOptimize(image->getPixels());
  }
}
BENCHMARK(loadThroughResources)->Unit(benchmark::kMillisecond);

void libpngSimplified(benchmark::State& state) {
  if (!haveImage(state))
    return;
  const std::string& file = fixture().file;
  for (auto _ : state) {
    std::unique_ptr<png_byte[]> pixels;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str()))
      state.SkipWithError("begin failed");
    image.format = PNG_FORMAT_RGBA;
    pixels.reset(new png_byte[PNG_IMAGE_SIZE(image)]);
    if (!png_image_finish_read(&image, nullptr, pixels.get(), 0, nullptr))
      state.SkipWithError("finish failed");
    benchmark::DoNotOptimize(pixels.get());
  }
}
BENCHMARK(libpngSimplified)->Unit(benchmark::kMillisecond);

void libpngReadLoop(benchmark::State& state) {
  if (!haveImage(state))
    return;
  const std::string& file = fixture().file;
  for (auto _ : state) {
    std::unique_ptr<png_byte[]> pixels(new png_byte[std::size_t(SIZE) * SIZE * 4]);
    std::vector<png_bytep> rows(SIZE);
    for (std::uint32_t r = 0; r < SIZE; r++)
      rows[r] = pixels.get() + std::size_t(r) * SIZE * 4;
    FILE* in = std::fopen(file.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
      state.SkipWithError("libpng failed");
    } else {
      png_init_io(png, in);
      png_read_info(png, info);
      png_set_strip_16(png);
      png_set_expand(png);
      png_read_update_info(png, info);
      png_read_image(png, rows.data());
      png_read_end(png, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(in);
    benchmark::DoNotOptimize(pixels.get());
  }
}
BENCHMARK(libpngReadLoop)->Unit(benchmark::kMillisecond);

}  // namespace
