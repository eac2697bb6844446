// Writes the production's model as one binary glTF 2.0 file: <out>/knot.glb,
// a (2, 3) torus knot, a tube swept along the curve that winds twice about
// the y axis while it winds three times through the torus' hole. Smooth
// normals, texture coordinates running along the tube (u, eight times
// round) and about it (v), and one material whose base-colour texture, a
// PNG inside the file, paints bands across the tube. The knot lies in a
// node tilted a little towards the viewer, so that its depth shows from
// the front. Its farthest point lies between 1.5 and 1.7 from the
// origin.
//
// The output is the same bytes on every run: nothing random, nothing read.
//
// Usage: make_model [output folder, default "data"]

#include <kesh/Image.h>
#include <kesh/ImageCodecPNG.h>
#include <kesh/MemoryStream.h>
#include <kesh/Path.h>
#include <kesh/Vector.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using kesh::Vector3;

namespace {

constexpr int kAlong = 192;  // segments along the curve
constexpr int kAround = 20;  // segments about the tube
constexpr float kTube = 0.22f;
constexpr float kPi = 3.14159265358979f;

Vector3 knot(float t) {
  const float r = 1.f + 0.4f * std::cos(3.f * t);
  return Vector3(r * std::cos(2.f * t), 0.4f * std::sin(3.f * t), r * std::sin(2.f * t));
}

void append(std::string& bytes, const void* data, std::size_t size) {
  bytes.append(static_cast<const char*>(data), size);
}

void pad(std::string& bytes, char with) {
  while (bytes.size() % 4)
    bytes += with;
}

// Bands across the tube: warm gold with a darker edge each side, on a
// deep teal; 64 texels along u, 4 about v (the bands do not change
// about the tube).
std::string bandsPNG() {
  kesh::Image image(kesh::RGB888, 64, 4);
  for (std::uint32_t y = 0; y < 4; y++) {
    for (std::uint32_t x = 0; x < 64; x++) {
      const float s = std::sin(float(x) / 64.f * 2.f * kPi);
      const float gold = s > 0.35f ? 1.f : s > 0.2f ? 0.6f : 0.f;
      std::uint8_t* p = image.getPixels() + 3 * (y * 64 + x);
      p[0] = std::uint8_t(20 + gold * 225);
      p[1] = std::uint8_t(90 + gold * 100);
      p[2] = std::uint8_t(110 - gold * 70);
    }
  }
  kesh::ImageCodecPNG codec;
  kesh::MemoryStream stream;
  if (!codec.write(stream, image))
    return std::string();
  stream.setPosition(0);
  std::string bytes(stream.getSize(), '\0');
  bytes.resize(stream.read(bytes.data(), bytes.size()));
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "data";
  if (folder == "--help") {
    std::printf("Usage: make_model [output folder, default \"data\"]\n");
    return 0;
  }
  if (argc > 2) {
    std::fprintf(stderr, "Usage: make_model [output folder, default \"data\"]\n");
    return 2;
  }

  // A ring of kAround + 1 vertices (the seam doubled for the texture) at
  // each of kAlong + 1 stations along the curve, framed by the curve's
  // tangent and a side vector carried along without turning about it
  // (parallel transport). Carried once round, the side comes back turned
  // by some angle; each station gives back its share of that turn, so
  // that the last ring meets the first.
  std::vector<Vector3> tangents, sides;
  Vector3 side;
  for (int i = 0; i <= kAlong; i++) {
    const float t = 2.f * kPi * float(i) / float(kAlong);
    const Vector3 tangent = (knot(t + 0.001f) - knot(t - 0.001f)).normalized();
    side = i == 0 ? tangent.cross(Vector3(0.f, 1.f, 0.f)) : side - tangent * side.dot(tangent);
    side = side.normalized();
    tangents.push_back(tangent);
    sides.push_back(side);
  }
  const Vector3 firstUp = tangents[0].cross(sides[0]);
  const float closing = std::atan2(sides[kAlong].dot(firstUp), sides[kAlong].dot(sides[0]));

  std::vector<float> positions, normals, texcoords;
  std::vector<std::uint16_t> indices;
  for (int i = 0; i <= kAlong; i++) {
    const float t = 2.f * kPi * float(i) / float(kAlong);
    const Vector3 centre = knot(t);
    const Vector3 up0 = tangents[std::size_t(i)].cross(sides[std::size_t(i)]);
    const float back = -closing * float(i) / float(kAlong);
    const Vector3 across = sides[std::size_t(i)] * std::cos(back) + up0 * std::sin(back);
    const Vector3 up = tangents[std::size_t(i)].cross(across);
    for (int j = 0; j <= kAround; j++) {
      const float a = 2.f * kPi * float(j) / float(kAround);
      const Vector3 n = across * std::cos(a) + up * std::sin(a);
      const Vector3 p = centre + n * kTube;
      positions.insert(positions.end(), {p.x, p.y, p.z});
      normals.insert(normals.end(), {n.x, n.y, n.z});
      texcoords.insert(texcoords.end(), {8.f * float(i) / float(kAlong), float(j) / float(kAround)});
    }
  }
  // The ring turns from `across` to `up`, counter-clockwise about the
  // tangent: (next about the ring - this) x (next along - this) points
  // out of the tube, so a, a + 1, b is counter-clockwise from outside.
  for (int i = 0; i < kAlong; i++) {
    for (int j = 0; j < kAround; j++) {
      const auto a = std::uint16_t(i * (kAround + 1) + j);
      const auto b = std::uint16_t(a + kAround + 1);
      indices.insert(indices.end(), {a, std::uint16_t(a + 1), b, std::uint16_t(a + 1), std::uint16_t(b + 1), b});
    }
  }
  const std::string png = bandsPNG();
  if (png.empty()) {
    std::fprintf(stderr, "make_model: could not make the texture\n");
    return 1;
  }

  std::string bin;
  const std::size_t positionsAt = bin.size();
  append(bin, positions.data(), positions.size() * sizeof(float));
  const std::size_t normalsAt = bin.size();
  append(bin, normals.data(), normals.size() * sizeof(float));
  const std::size_t texcoordsAt = bin.size();
  append(bin, texcoords.data(), texcoords.size() * sizeof(float));
  const std::size_t indicesAt = bin.size();
  append(bin, indices.data(), indices.size() * sizeof(std::uint16_t));
  pad(bin, '\0');
  const std::size_t imageAt = bin.size();
  bin += png;
  pad(bin, '\0');

  float low[3] = {1e9f, 1e9f, 1e9f}, high[3] = {-1e9f, -1e9f, -1e9f};
  for (std::size_t v = 0; v < positions.size(); v++) {
    low[v % 3] = std::fmin(low[v % 3], positions[v]);
    high[v % 3] = std::fmax(high[v % 3], positions[v]);
  }
  char bounds[160];
  std::snprintf(bounds, sizeof bounds, "\"min\":[%.4f,%.4f,%.4f],\"max\":[%.4f,%.4f,%.4f]", double(low[0]),
                double(low[1]), double(low[2]), double(high[0]), double(high[1]), double(high[2]));
  const std::size_t vertexCount = positions.size() / 3;
  auto view = [](std::size_t at, std::size_t length, const char* target) {
    return "{\"buffer\":0,\"byteOffset\":" + std::to_string(at) + ",\"byteLength\":" + std::to_string(length) +
           (*target ? std::string(",\"target\":") + target : std::string()) + "}";
  };
  std::string json =
      "{\"asset\":{\"version\":\"2.0\",\"generator\":\"make_model\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
      "\"nodes\":[{\"name\":\"knot\",\"mesh\":0,\"rotation\":[0.2588190,0,0,0.9659258]}],"
      "\"meshes\":[{\"name\":\"knot\",\"primitives\":[{\"attributes\":{\"POSITION\":0,\"NORMAL\":1,"
      "\"TEXCOORD_0\":2},\"indices\":3,\"material\":0}]}],"
      "\"materials\":[{\"name\":\"banded\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,1,1,1],"
      "\"baseColorTexture\":{\"index\":0},\"metallicFactor\":0,\"roughnessFactor\":0.6}}],"
      "\"textures\":[{\"source\":0}],\"images\":[{\"bufferView\":4,\"mimeType\":\"image/png\"}],"
      "\"accessors\":["
      "{\"bufferView\":0,\"componentType\":5126,\"count\":" +
      std::to_string(vertexCount) + ",\"type\":\"VEC3\"," + bounds +
      "},"
      "{\"bufferView\":1,\"componentType\":5126,\"count\":" +
      std::to_string(vertexCount) +
      ",\"type\":\"VEC3\"},"
      "{\"bufferView\":2,\"componentType\":5126,\"count\":" +
      std::to_string(vertexCount) +
      ",\"type\":\"VEC2\"},"
      "{\"bufferView\":3,\"componentType\":5123,\"count\":" +
      std::to_string(indices.size()) +
      ",\"type\":\"SCALAR\"}],"
      "\"bufferViews\":[" +
      view(positionsAt, normalsAt - positionsAt, "34962") + "," + view(normalsAt, texcoordsAt - normalsAt, "34962") +
      "," + view(texcoordsAt, indicesAt - texcoordsAt, "34962") + "," +
      view(indicesAt, indices.size() * sizeof(std::uint16_t), "34963") + "," + view(imageAt, png.size(), "") +
      "],\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) + "}]}";
  pad(json, ' ');

  std::string glb;
  const std::uint32_t header[3] = {0x46546C67u, 2u, std::uint32_t(12 + 8 + json.size() + 8 + bin.size())};
  append(glb, header, sizeof header);
  const std::uint32_t jsonChunk[2] = {std::uint32_t(json.size()), 0x4E4F534Au};
  append(glb, jsonChunk, sizeof jsonChunk);
  glb += json;
  const std::uint32_t binChunk[2] = {std::uint32_t(bin.size()), 0x004E4942u};
  append(glb, binChunk, sizeof binChunk);
  glb += bin;

  const std::string path = (kesh::Path(folder) + "knot.glb").asString();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file || std::fwrite(glb.data(), 1, glb.size(), file) != glb.size() || std::fclose(file) != 0) {
    std::fprintf(stderr, "make_model: could not write %s\n", path.c_str());
    return 1;
  }
  std::printf("Wrote %s: %zu vertices, %zu triangles\n", path.c_str(), vertexCount, indices.size() / 3);
  return 0;
}
