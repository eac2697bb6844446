#pragma once

#include <kesh/Color.h>
#include <kesh/Image.h>
#include <kesh/Mesh.h>
#include <kesh/Ptr.h>
#include <kesh/Ref.h>
#include <kesh/Resource.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kesh {

// How one part of a model looks, as the file said it: the base colour
// (linear, alpha 1 for opaque) multiplied by the base-colour texture when
// there is one. Everything else a material may hold (metalness, normal
// maps, emission) is not kept; the codec says so in its log.
struct ModelMaterial {
  std::string name;
  ColorRGBA baseColor{1.f, 1.f, 1.f, 1.f};
  // Null when the material has none, or when its image could not be read
  // (logged by the codec: the material then draws in its base colour).
  Ref<Image> baseColorImage;
  // Both sides of its triangles face the viewer; otherwise only the
  // counter-clockwise side is drawn.
  bool doubleSided = false;
};

// A model brought from a 3D tool, flattened for drawing: every node's
// meshes in model space (the node transforms applied to positions and
// normals, a mirroring transform's triangles turned so that they stay
// counter-clockwise), in one mesh whose geometry i draws with material
// geometryMaterials[i]. A mesh a file uses under several nodes appears
// once per use. Read by ModelCodec (suffixes "gltf", "glb", "obj"); not
// reference-counted, the reader owns it.
//
// Invariant: mesh is set, geometryMaterials has one entry per geometry and
// every entry is less than materials.size().
class Model : public Resource<Model> {
public:
  explicit Model(const std::string& name = std::string());
  ~Model() override;
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  Ptr<Mesh> mesh;
  std::vector<ModelMaterial> materials;
  std::vector<std::uint32_t> geometryMaterials;
};

}  // namespace kesh
