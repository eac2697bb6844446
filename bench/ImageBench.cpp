// Loading a 1024 by 1024 RGBA PNG through the resource system (search
// path, codec, stream, image) against libpng decoding the same file on
// its own, once through its simplified API and once through a plain
// read loop. Target: the resource path at most 1.2 times libpng's time.
// Every decoder gets a fresh pixel buffer per load, as a loader that hands
// out new images must: reusing one would leave out the page faults.
//
// Then the memory a 4096 by 4096 RGB PNG costs on its way into a texture
// (Texture::readInstance), from the process's resident size: the peak
// above the start, what stays (OpenGL's own copy of the texture), and the
// difference, the transient cost, each as a multiple of the image's 48 MiB
// of pixels. Target: a transient of at most 1.25 images, one copy of the
// pixels at a time on our side. Needs an X display (Xvfb will do).

#include <tovel/Session.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/Ovik/Ovik.h>
#include <tovel/GL/Texture.h>

#include <kesh/Image.h>
#include <kesh/Library.h>
#include <kesh/Ptr.h>
#include <kesh/Resource.h>

#include <benchmark/benchmark.h>
// The reference decoders are libpng's own.
#include <png.h>
// glFinish, so that the driver has done its work when the peak is read.
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr std::uint32_t SIZE = 1024;

// A folder holding bench-image.png: smooth gradients with some noise, so
// that it compresses like a photograph-ish texture rather than a flat fill.
constexpr std::uint32_t LARGE_SIZE = 4096;

struct Fixture {
  std::string folder;
  std::string file;
  std::string largeFile;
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
  // Written on first use only: the decode benches do without it.
  bool writeLarge() {
    if (!largeFile.empty())
      return true;
    kesh::Image large(kesh::RGB888, LARGE_SIZE, LARGE_SIZE);
    std::uint8_t* p = large.getPixels();
    for (std::uint32_t y = 0; y < LARGE_SIZE; y++)
      for (std::uint32_t x = 0; x < LARGE_SIZE; x++) {
        *p++ = std::uint8_t(x / 16);
        *p++ = std::uint8_t(y / 16);
        *p++ = std::uint8_t((x ^ y) & 0xF0);
      }
    const std::string path = folder + "/bench-large.png";
    if (!kesh::Resource<kesh::Image>::save(path, large))
      return false;
    largeFile = path;
    return true;
  }
  ~Fixture() {
    if (!largeFile.empty())
      std::remove(largeFile.c_str());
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

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when unread.
std::uint64_t statusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0)
      return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10) * 1024;
  return 0;
}

// Makes the peak resident size start again from the current one.
bool resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return bool(clear);
}

void textureFromLargePNG(benchmark::State& state) {
  namespace GL = tovel::GL;
  if (!haveImage(state))
    return;
  if (!fixture().writeLarge()) {
    state.SkipWithError("cannot write the large bench image");
    return;
  }
  static const bool windowLayer = GL::Ovik::init() == 1;
  GL::ContextSettings settings;
  settings.width = 64;
  settings.height = 64;
  settings.flags = GL::ContextSettings::WINDOWED | GL::ContextSettings::HIDDEN;
  kesh::Ptr<tovel::Session> session = windowLayer ? tovel::Session::create(settings, tovel::Session::CONTEXT) : nullptr;
  if (!session) {
    state.SkipWithError("no GL context");
    return;
  }
  const double imageBytes = double(LARGE_SIZE) * LARGE_SIZE * 3;
  double peak = 0, kept = 0, transient = 0;
  for (auto _ : state) {
    if (!resetPeak()) {
      state.SkipWithError("cannot reset the peak resident size");
      break;
    }
    const double start = double(statusBytes("VmRSS"));
    kesh::Ref<GL::Texture> texture(GL::Texture::readInstance("bench-large"));
    glFinish();
    const double high = double(statusBytes("VmHWM")), now = double(statusBytes("VmRSS"));
    if (!texture) {
      state.SkipWithError("texture failed");
      break;
    }
    peak = (high - start) / imageBytes;
    kept = (now - start) / imageBytes;
    transient = (high - now) / imageBytes;
  }
  state.counters["peak"] = peak;
  state.counters["kept"] = kept;
  state.counters["transient"] = transient;
  session.reset();
  if (transient > 1.25) {
    // Counters are not shown for a failed bench: the message carries them.
    static char message[160];
    std::snprintf(message, sizeof message,
                  "transient %.2f images (peak %.2f, kept %.2f): more than 1.25 copies of the image",
                  transient, peak, kept);
    state.SkipWithError(message);
  }
}
// One round: Mesa lets go of a deleted texture's storage only some time
// after a new one is made, so a second round would count two textures.
BENCHMARK(textureFromLargePNG)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
