// Writes the production's terrain: the heightmap <out>/valley.png (GREY8,
// 64 by 64), the terrain description <out>/valley.terrain that spans it
// 120 by 24 by 120 units, and the render style <out>/purple.style every
// terrain is drawn with: one lit pass in dusky violet with a warm sheen.
// The output is the same bytes on every run: nothing random, nothing read.
//
// The land is a river valley running along z, between ridges that rise
// towards the sides, roughened by a few octaves of smooth value noise made
// from a fixed integer hash. 64 by 64 grid points keep the mesh small
// (under 8,000 triangles) so that the fly-over stays fast on a software
// rasterizer.
//
// Usage: make_terrain [output folder, default "data"]

#include <kesh/Image.h>
#include <kesh/ImageCodecPNG.h>
#include <kesh/Path.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr unsigned kSize = 64;

// A fixed hash of a lattice point to [0, 1).
double lattice(int x, int y, int octave) {
  std::uint32_t h = std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u + std::uint32_t(octave) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return double(h & 0xffffff) / double(0x1000000);
}

double smooth(double t) {
  return t * t * (3.0 - 2.0 * t);
}

// Value noise at (x, y) in lattice units.
double noise(double x, double y, int octave) {
  const int ix = int(std::floor(x)), iy = int(std::floor(y));
  const double fx = smooth(x - ix), fy = smooth(y - iy);
  const double a = lattice(ix, iy, octave), b = lattice(ix + 1, iy, octave);
  const double c = lattice(ix, iy + 1, octave), d = lattice(ix + 1, iy + 1, octave);
  return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
}

// Height in 0..1 at u, v in 0..1.
double height(double u, double v) {
  // The river winds a little as it runs along v.
  const double river = 0.5 + 0.12 * std::sin(v * 6.2831853 * 1.5);
  const double across = std::fabs(u - river) * 2.0;  // 0 at the river, about 1 at the sides
  const double ridges = std::pow(std::min(1.0, across * 1.3), 1.6) * 0.65;
  double rough = 0.0, amplitude = 0.5, frequency = 4.0;
  for (int octave = 0; octave < 4; octave++) {
    rough += amplitude * noise(u * frequency, v * frequency, octave);
    amplitude *= 0.5;
    frequency *= 2.0;
  }
  // Roughness grows with the ridges; the valley floor stays gentle.
  const double h = 0.04 + ridges + (rough - 0.45) * (0.08 + 0.45 * across);
  return std::clamp(h, 0.0, 1.0);
}

bool writeText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "Cannot write %s\n", path.c_str());
    return false;
  }
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = std::string(argc > 1 ? argv[1] : "data") + "/";
  kesh::Image map(kesh::GREY8, kSize, kSize);
  for (unsigned y = 0; y < kSize; y++)
    for (unsigned x = 0; x < kSize; x++)
      map.getPixels()[y * kSize + x] =
          std::uint8_t(std::lround(255.0 * height(double(x) / (kSize - 1), double(y) / (kSize - 1))));
  kesh::ImageCodecPNG codec;
  if (!codec.write(kesh::Path(folder + "valley.png"), map)) {
    std::fprintf(stderr, "Cannot write %svalley.png\n", folder.c_str());
    return 1;
  }
  if (!writeText(folder + "valley.terrain",
                 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
                 "<terrain version=\"1\" heightmap=\"valley\" x=\"120\" y=\"24\" z=\"120\"/>\n"))
    return 1;
  if (!writeText(folder + "purple.style",
                 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
                 "<style version=\"3\">\n"
                 " <technique name=\"lit\" quality=\"1.000000\">\n"
                 "  <pass>\n"
                 "   <lighting enabled=\"1\"/>\n"
                 "   <ambient r=\"0.16\" g=\"0.1\" b=\"0.24\" a=\"1\"/>\n"
                 "   <diffuse r=\"0.62\" g=\"0.45\" b=\"0.78\" a=\"1\"/>\n"
                 "   <specular r=\"0.5\" g=\"0.35\" b=\"0.2\" a=\"1\" shininess=\"12\"/>\n"
                 "  </pass>\n"
                 " </technique>\n"
                 "</style>\n"))
    return 1;
  std::printf("wrote %svalley.png, %svalley.terrain and %spurple.style\n", folder.c_str(), folder.c_str(),
              folder.c_str());
  return 0;
}
