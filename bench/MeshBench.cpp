// Reading a mesh file of 100,000 triangles (a 250 by 200 grid of quads,
// 50,451 vertices, as the writer prints it: about 18 MB) through the XML mesh
// codec, beside expat parsing the same bytes with handlers that only read
// the attributes, once just walking them and once converting every value
// to a number as the codec does. Target: the codec within 2x of the
// converting baseline.
#include <kesh/MemoryStream.h>
#include <kesh/MeshCodecXML.h>

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

const std::string& meshFile() {
  static const std::string text = [] {
    constexpr int COLUMNS = 250, ROWS = 200;
    kesh::Mesh mesh("bench grid");
    for (int y = 0; y <= ROWS; y++) {
      for (int x = 0; x <= COLUMNS; x++) {
        kesh::MeshVertex vertex;
        vertex.position = {float(x), std::sin(x * 0.1f) * std::cos(y * 0.1f), float(y)};
        vertex.texcoord = {float(x) / COLUMNS, float(y) / ROWS};
        mesh.vertices.push_back(vertex);
      }
    }
    mesh.geometries.resize(1);
    mesh.geometries[0].shaderName = "terrain";
    for (int y = 0; y < ROWS; y++) {
      for (int x = 0; x < COLUMNS; x++) {
        std::uint32_t a = std::uint32_t(y * (COLUMNS + 1) + x), b = a + 1, c = a + COLUMNS + 1,
                      d = c + 1;
        kesh::MeshTriangle t;
        t.indices[0] = a, t.indices[1] = c, t.indices[2] = b;
        mesh.geometries[0].triangles.push_back(t);
        t.indices[0] = b, t.indices[1] = c, t.indices[2] = d;
        mesh.geometries[0].triangles.push_back(t);
      }
    }
    mesh.generateNormals();
    kesh::MeshCodecXML codec;
    kesh::MemoryStream out;
    if (!codec.write(out, mesh))
      std::abort();
    return std::string(out.getBytes());
  }();
  return text;
}

void codecRead(benchmark::State& state) {
  const std::string& text = meshFile();
  kesh::MeshCodecXML codec;
  for (auto _ : state) {
    auto input = kesh::MemoryStream::view(text.data(), text.size());
    kesh::Mesh* mesh = codec.read(input, "bench");
    if (!mesh || mesh->geometries[0].triangles.size() != 100000)
      state.SkipWithError("read failed");
    delete mesh;
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(codecRead)->Unit(benchmark::kMillisecond);

// The baselines: one expat parse of the whole text, final.
template <XML_StartElementHandler begin>
void expatParse(benchmark::State& state) {
  const std::string& text = meshFile();
  for (auto _ : state) {
    double sum = 0;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &sum);
    XML_SetElementHandler(parser, begin, [](void*, const XML_Char*) {});
    if (XML_Parse(parser, text.data(), int(text.size()), 1) != XML_STATUS_OK)
      state.SkipWithError("parse failed");
    XML_ParserFree(parser);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void XMLCALL walkAttributes(void* data, const XML_Char*, const XML_Char** attributes) {
  double& sum = *static_cast<double*>(data);
  for (int i = 0; attributes[i]; i += 2)
    sum += double(attributes[i][0] + attributes[i + 1][0]);
}

void XMLCALL convertAttributes(void* data, const XML_Char*, const XML_Char** attributes) {
  double& sum = *static_cast<double*>(data);
  for (int i = 0; attributes[i]; i += 2)
    sum += std::strtod(attributes[i + 1], nullptr);
}

void expatWalk(benchmark::State& state) {
  expatParse<walkAttributes>(state);
}
BENCHMARK(expatWalk)->Unit(benchmark::kMillisecond);

void expatConvert(benchmark::State& state) {
  expatParse<convertAttributes>(state);
}
BENCHMARK(expatConvert)->Unit(benchmark::kMillisecond);

}  // namespace
