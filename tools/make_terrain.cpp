// Writes the production's terrain: the heightmap <out>/valley.png (GREY8,
// 256 by 256), the terrain description <out>/valley.terrain that spans it
// 160 by 28 by 160 units, the render style <out>/purple.style every
// terrain is drawn with and the program <out>/valley.program it names.
// The style's first technique shades with the hand-written GLSL of
// data/valley.vs and data/valley.frag (colour by height and slope, a flat
// river, fog into the sky); its second, for a context without GLSL, is
// one lit pass in dusky violet. The output is the same bytes on every
// run: nothing random, nothing read.
//
// The land is a river valley running along z, between ridges that rise
// towards the sides, roughened by five octaves of smooth value noise made
// from a fixed integer hash. The river's bed is carved below the water's
// level, 1.2 units (valley.vs flattens the water there): kWaterLevel in
// heightmap units. 256 by 256 grid points are 130,000 triangles, which a
// software rasterizer on two cores draws well within a 60 Hz frame.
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

constexpr unsigned kSize = 256;
// The terrain's extent in world units; heights span 0 to kHeight.
constexpr double kWidth = 160.0, kHeight = 28.0;
// The water's level as a fraction of kHeight: 1.2 units, as in valley.vs.
constexpr double kWaterLevel = 1.2 / kHeight;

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
  // The river winds as it runs along v; across is its distance in u.
  const double river = 0.5 + 0.1 * std::sin(v * 6.2831853 * 1.25) + 0.025 * std::sin(v * 6.2831853 * 4.0 + 1.0);
  const double across = std::fabs(u - river);
  // Flat meadows beside the water, then ridges that rise to the sides.
  const double t = std::clamp((across - 0.05) / 0.42, 0.0, 1.0);
  const double ridges = std::pow(t, 1.3) * 0.72;
  double rough = 0.0, amplitude = 0.5, frequency = 4.0;
  for (int octave = 0; octave < 5; octave++) {
    rough += amplitude * noise(u * frequency, v * frequency, octave);
    amplitude *= 0.5;
    frequency *= 2.0;
  }
  // Roughness grows with the ridges; the meadows stay gentle.
  double h = kWaterLevel + 0.025 + ridges + (rough - 0.48) * (0.05 + 0.75 * t);
  // The bed: 1.1 units below the water within 0.02 of the river's line,
  // and a bank that climbs to the land by 0.032, steeply enough (six
  // levels of the heightmap a grid step) that the shore line runs smooth
  // between the grid points.
  const double bank = std::clamp((across - 0.02) / 0.012, 0.0, 1.0);
  const double bed = kWaterLevel - 0.04;
  h = bed + (h - bed) * smooth(bank);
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
  char terrain[160];
  std::snprintf(terrain, sizeof(terrain),
                "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
                "<terrain version=\"1\" heightmap=\"valley\" x=\"%g\" y=\"%g\" z=\"%g\"/>\n",
                kWidth, kHeight, kWidth);
  if (!writeText(folder + "valley.terrain", terrain))
    return 1;
  if (!writeText(folder + "valley.program",
                 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
                 "<program version=\"1\">\n"
                 " <vertex-shader name=\"valley\"/>\n"
                 " <fragment-shader name=\"valley\"/>\n"
                 "</program>\n"))
    return 1;
  if (!writeText(folder + "purple.style",
                 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
                 "<style version=\"3\">\n"
                 " <technique name=\"shaded\" quality=\"2.000000\">\n"
                 "  <pass>\n"
                 "   <blending src=\"src alpha\" dst=\"one minus src alpha\"/>\n"
                 "   <shader-program name=\"valley\"/>\n"
                 "  </pass>\n"
                 " </technique>\n"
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
  std::printf("wrote %svalley.png, %svalley.terrain, %svalley.program and %spurple.style\n", folder.c_str(),
              folder.c_str(), folder.c_str(), folder.c_str());
  return 0;
}
