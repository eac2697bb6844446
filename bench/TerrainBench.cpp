// Building a terrain from a 512 by 512 heightmap (262,144 grid points,
// 522,242 triangles): the grid alone (base mesh with smooth normals and
// tiles, no context needed), and the whole terrain with its render mesh
// in GL buffers (needs an X display; skipped without one). Counters give
// the memory the terrain keeps: its tiles, and the vertex and index data
// handed to GL, plus the temporary base mesh at its largest.
#include <tovel/Session.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/Ovik/Ovik.h>
#include <tovel/render/Style.h>
#include <tovel/render/Terrain.h>

#include <kesh/Image.h>
#include <kesh/Library.h>
#include <kesh/Log.h>
#include <kesh/Ptr.h>
#include <kesh/Ref.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr unsigned kSide = 512;

kesh::Ref<kesh::Image> heightmap() {
  kesh::Ref<kesh::Image> image(new kesh::Image(kesh::GREY8, kSide, kSide));
  for (unsigned y = 0; y < kSide; y++)
    for (unsigned x = 0; x < kSide; x++)
      image->getPixels()[y * kSide + x] =
          std::uint8_t(127.5 + 127.5 * std::sin(x * 0.05) * std::cos(y * 0.07));
  return image;
}

void setMemoryCounters(benchmark::State& state) {
  using tovel::render::Terrain;
  const double cells = double(kSide - 1) * (kSide - 1);
  const double vertices = double(kSide) * kSide;
  state.counters["tiles_MB"] = cells * sizeof(Terrain::Tile) / 1e6;
  state.counters["vertex_buffer_MB"] = vertices * sizeof(kesh::MeshVertex) / 1e6;
  state.counters["index_buffer_MB"] = cells * 6 * 4 / 1e6;
  state.counters["base_mesh_MB"] =
      (vertices * sizeof(kesh::MeshVertex) + cells * 2 * sizeof(kesh::MeshTriangle)) / 1e6;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = usage.ru_maxrss / 1e3;
}

void BM_TerrainGrid(benchmark::State& state) {
  kesh::Ref<kesh::Image> image = heightmap();
  std::vector<tovel::render::Terrain::Tile> tiles;
  for (auto _ : state) {
    kesh::Ptr<kesh::Mesh> mesh(
        tovel::render::Terrain::createBaseMesh(*image, kesh::Vector3(512, 40, 512), &tiles));
    if (!mesh)
      state.SkipWithError("grid refused");
    benchmark::DoNotOptimize(mesh.get());
  }
  setMemoryCounters(state);
}
BENCHMARK(BM_TerrainGrid)->Unit(benchmark::kMillisecond);

void BM_TerrainWithRenderMesh(benchmark::State& state) {
  if (!std::getenv("DISPLAY") || tovel::GL::Ovik::init() != 1) {
    state.SkipWithError("needs an X display");
    return;
  }
  // The names of what the session makes, and its codecs.
  kesh::Ptr<kesh::Library> library = kesh::Library::create();
  tovel::GL::ContextSettings settings;
  settings.width = 64;
  settings.height = 64;
  kesh::Ptr<tovel::Session> session = tovel::Session::create(settings, tovel::Session::CONTEXT);
  if (!session) {
    state.SkipWithError("no GL context");
    return;
  }
  {
    kesh::Ref<tovel::render::Style> purple(new tovel::render::Style("purple"));
    purple->createTechnique("flat").createPass();
    kesh::Ref<kesh::Image> image = heightmap();
    for (auto _ : state) {
      kesh::Ref<tovel::render::Terrain> terrain =
          tovel::render::Terrain::createInstance(*image, kesh::Vector3(512, 40, 512));
      if (!terrain)
        state.SkipWithError("terrain refused");
      benchmark::DoNotOptimize(terrain.get());
    }
    setMemoryCounters(state);
  }
}
BENCHMARK(BM_TerrainWithRenderMesh)->Unit(benchmark::kMillisecond);

}  // namespace
