#include <kesh/ModelCodec.h>

#include <kesh/CodecRegistry.h>
#include <kesh/Log.h>
#include <kesh/MemoryStream.h>
#include <kesh/Path.h>
#include <kesh/Ptr.h>

#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/BaseImporter.h>
#include <assimp/Importer.hpp>
#include <assimp/importerdesc.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kesh {

namespace {

constexpr std::size_t kMaxFileBytes = std::size_t(256) << 20;
// 512 MiB of vertices: past that a file is hostile or wants another tool.
constexpr std::uint32_t kMaxVertices = 1u << 24;
// A node graph is a tree; a file that makes it loop or explode is cut
// off here rather than walked for ever.
constexpr std::size_t kMaxNodeVisits = 1u << 20;
// The longest side of a texture image, embedded or beside the file.
constexpr std::uint32_t kMaxEmbeddedSide = 16384;

// Reads the whole stream; false when it holds more than kMaxFileBytes.
bool readAll(Stream& stream, std::string& bytes) {
  bytes.clear();
  char chunk[65536];
  for (;;) {
    const std::size_t count = stream.read(chunk, sizeof chunk);
    if (count == 0)
      return true;
    if (bytes.size() + count > kMaxFileBytes)
      return false;
    bytes.append(chunk, count);
  }
}

// One file the importer reads, held whole in memory.
class BufferStream : public Assimp::IOStream {
public:
  explicit BufferStream(std::shared_ptr<const std::string> bytes) : bytes(std::move(bytes)) {}

  size_t Read(void* buffer, size_t size, size_t count) override {
    if (size == 0 || count == 0)
      return 0;
    const std::size_t left = bytes->size() - position;
    const std::size_t whole = std::min(count, left / size);
    std::memcpy(buffer, bytes->data() + position, whole * size);
    position += whole * size;
    return whole;
  }
  size_t Write(const void*, size_t, size_t) override { return 0; }
  aiReturn Seek(size_t offset, aiOrigin origin) override {
    std::size_t base = 0;
    if (origin == aiOrigin_CUR)
      base = position;
    else if (origin == aiOrigin_END)
      base = bytes->size();
    if (offset > bytes->size() || base > bytes->size() - offset)
      return aiReturn_FAILURE;
    position = base + offset;
    return aiReturn_SUCCESS;
  }
  size_t Tell() const override { return position; }
  size_t FileSize() const override { return bytes->size(); }
  void Flush() override {}

private:
  std::shared_ptr<const std::string> bytes;
  std::size_t position = 0;
};

// The importer's only way to files: the model itself from memory, the
// files it names relative to the model's folder, read-only, regular files
// only (a FIFO or a device named by a hostile file would block or never
// end), each whole and at most kMaxFileBytes. Without a folder nothing
// but the model is there. Names asked for in vain are remembered for the
// log.
class ModelFiles : public Assimp::IOSystem {
public:
  ModelFiles(std::string mainName, std::shared_ptr<const std::string> mainBytes, Path folder)
      : mainName(std::move(mainName)), mainBytes(std::move(mainBytes)), folder(std::move(folder)) {}

  bool Exists(const char* file) const override {
    if (file == mainName)
      return true;
    const Path path = resolve(file);
    if (!path.isEmpty() && path.isFile())
      return true;
    missing.insert(withoutDot(file));
    return false;
  }
  char getOsSeparator() const override { return '/'; }

  Assimp::IOStream* Open(const char* file, const char* mode) override {
    if (std::strchr(mode, 'w') || std::strchr(mode, 'a') || std::strchr(mode, '+'))
      return nullptr;
    if (file == mainName)
      return new BufferStream(mainBytes);
    const Path path = resolve(file);
    if (path.isEmpty() || !path.isFile()) {
      missing.insert(withoutDot(file));
      return nullptr;
    }
    Ptr<Stream> stream(openResourceFile(path));
    auto bytes = std::make_shared<std::string>();
    if (!stream || !readAll(*stream, *bytes)) {
      missing.insert(withoutDot(file));
      return nullptr;
    }
    return new BufferStream(std::move(bytes));
  }
  void Close(Assimp::IOStream* file) override { delete file; }

  // The file a name in the model stands for; empty without a folder.
  Path resolve(const std::string& name) const {
    const std::string relative = withoutDot(name);
    if (relative.empty())
      return Path();
    if (relative[0] == '/')
      return Path(relative);
    if (folder.isEmpty())
      return Path();
    return folder + relative;
  }

  const std::set<std::string>& getMissing() const { return missing; }

private:
  // The importers name files beside the model both as "a.bin" and as
  // "./a.bin": one file, said once.
  static std::string withoutDot(std::string name) {
    while (name.compare(0, 2, "./") == 0)
      name.erase(0, 2);
    return name;
  }

  std::string mainName;
  std::shared_ptr<const std::string> mainBytes;
  Path folder;
  mutable std::set<std::string> missing;
};

// The suffix the file's first bytes say, for a stream of no file or of
// another suffix.
std::string sniffSuffix(const std::string& bytes) {
  if (bytes.compare(0, 4, "glTF") == 0)
    return "glb";
  for (char c : bytes) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
      continue;
    return c == '{' ? "gltf" : "obj";
  }
  return "obj";
}

std::uint32_t readLittle32(const std::string& bytes, std::size_t at) {
  return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
         std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
}

// A binary glTF's framing, checked before the reader sees it: the reader
// takes the chunk lengths on trust and allocates what they say (a length
// of 4 GiB in a file of 3 KiB). Empty when the frame holds, otherwise the
// reason.
std::string checkBinaryFrame(const std::string& bytes) {
  if (bytes.size() < 20 || bytes.compare(0, 4, "glTF") != 0)
    return "the binary glTF header is incomplete";
  const std::uint32_t total = readLittle32(bytes, 8);
  if (total > bytes.size() || total < 20)
    return "the binary glTF header gives a length of " + std::to_string(total) + " bytes, but the file has " +
           std::to_string(bytes.size());
  for (std::size_t at = 12; at + 8 <= total;) {
    const std::uint32_t length = readLittle32(bytes, at);
    if (length > total - at - 8)
      return "a binary glTF chunk of " + std::to_string(length) + " bytes passes the end of the file";
    at += 8 + std::size_t(length);
  }
  return std::string();
}

// The reader dereferences a null pointer for a data URI whose media type
// is not empty and has no "/" ("data:image;base64,..."). Every string of
// the glTF's JSON (escapes undone; other characters stand for themselves)
// that starts with "data:" is checked before the reader sees it. Empty
// when all are fine, otherwise the reason.
std::string checkDataURIs(const char* json, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    if (json[i++] != '"')
      continue;
    std::string text;
    while (i < size && json[i] != '"') {
      char c = json[i++];
      if (c == '\\' && i < size) {
        c = json[i++];
        if (c == 'u') {
          unsigned code = 0;
          for (int d = 0; d < 4 && i < size && std::isxdigit(static_cast<unsigned char>(json[i])); d++, i++)
            code = code * 16 + unsigned(std::stoi(std::string(1, json[i]), nullptr, 16));
          c = code < 0x80 ? char(code) : '?';
        }
      }
      // Only the start matters: the media type ends at the first ';' or ','.
      if (text.size() < 256)
        text += c;
    }
    i++;
    if (text.compare(0, 5, "data:") != 0)
      continue;
    const std::size_t end = text.find_first_of(";,", 5);
    const std::string type = text.substr(5, end == std::string::npos ? std::string::npos : end - 5);
    if (!type.empty() && type.find('/') == std::string::npos)
      return "a data URI has the media type \"" + type + "\", which is not of the form type/subtype";
  }
  return std::string();
}

// Backslashes as folder separators, as files written on Windows have them.
std::string withSlashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// "%20" and the like, as URIs in glTF files write them.
std::string decodePercents(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); i++) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// An image from bytes in a file format: the first codec of the current
// registry that takes the suffix and reads them. Null when none does.
Image* decodeImage(const void* data, std::size_t size, const std::string& suffix) {
  CodecRegistry* registry = CodecRegistry::getCurrent();
  if (!registry)
    return nullptr;
  for (ResourceCodec<Image>* codec : registry->getCodecs<Image>()) {
    if (!codec->supportsSuffix(suffix))
      continue;
    MemoryStream stream = MemoryStream::view(data, size);
    if (Image* image = codec->read(stream, std::string()))
      return image;
  }
  return nullptr;
}

// An embedded texture as an image: compressed in a file format (the
// format hint is its suffix) or raw texels, blue, green, red, alpha.
Image* decodeEmbedded(const aiTexture& texture) {
  if (!texture.pcData || texture.mWidth == 0)
    return nullptr;
  if (texture.mHeight == 0) {
    std::string hint(texture.achFormatHint, strnlen(texture.achFormatHint, sizeof texture.achFormatHint));
    std::transform(hint.begin(), hint.end(), hint.begin(), [](char c) { return char(std::tolower(c)); });
    if (hint == "jpeg")
      hint = "jpg";
    if (Image* image = decodeImage(texture.pcData, texture.mWidth, hint))
      return image;
    // A wrong hint is common: try every codec on the bytes.
    for (const char* other : {"png", "jpg", "jpeg"})
      if (hint != other)
        if (Image* image = decodeImage(texture.pcData, texture.mWidth, other))
          return image;
    return nullptr;
  }
  if (texture.mWidth > kMaxEmbeddedSide || texture.mHeight > kMaxEmbeddedSide)
    return nullptr;
  auto* image = new Image(RGBA8888, texture.mWidth, texture.mHeight);
  std::uint8_t* pixels = image->getPixels();
  const std::size_t count = std::size_t(texture.mWidth) * texture.mHeight;
  for (std::size_t i = 0; i < count; i++) {
    const aiTexel& t = texture.pcData[i];
    pixels[4 * i + 0] = t.r;
    pixels[4 * i + 1] = t.g;
    pixels[4 * i + 2] = t.b;
    pixels[4 * i + 3] = t.a;
  }
  return image;
}

Vector3 toVector(const aiVector3D& v) {
  return Vector3(v.x, v.y, v.z);
}

// Unit length, or zero for a zero or non-finite vector.
Vector3 unit(const Vector3& v) {
  const float squared = v.squaredLength();
  if (!(squared > 0.f) || squared > 3.0e38f)
    return Vector3(0.f, 0.f, 0.f);
  return v.normalized();
}

class Reader {
public:
  Reader(const aiScene& scene, const ModelFiles& files, Model& model, const std::string& label)
      : scene(scene), files(files), model(model), label(label) {}

  void readMaterials() {
    for (unsigned i = 0; i < scene.mNumMaterials; i++) {
      ModelMaterial& material = model.materials.emplace_back();
      const aiMaterial* source = scene.mMaterials[i];
      if (!source)
        continue;
      aiString name;
      if (source->Get(AI_MATKEY_NAME, name) == aiReturn_SUCCESS)
        material.name = name.C_Str();
      aiColor4D color;
      if (source->Get(AI_MATKEY_BASE_COLOR, color) == aiReturn_SUCCESS ||
          source->Get(AI_MATKEY_COLOR_DIFFUSE, color) == aiReturn_SUCCESS)
        material.baseColor = ColorRGBA(color.r, color.g, color.b, color.a);
      float opacity;
      if (source->Get(AI_MATKEY_OPACITY, opacity) == aiReturn_SUCCESS && opacity >= 0.f && opacity < 1.f)
        material.baseColor.a = opacity;
      int twoSided = 0;
      if (source->Get(AI_MATKEY_TWOSIDED, twoSided) == aiReturn_SUCCESS)
        material.doubleSided = twoSided != 0;
      aiString texture;
      if (source->GetTexture(aiTextureType_BASE_COLOR, 0, &texture) == aiReturn_SUCCESS ||
          source->GetTexture(aiTextureType_DIFFUSE, 0, &texture) == aiReturn_SUCCESS)
        readTexture(material, texture.C_Str());
    }
  }

  bool readNodes() {
    std::map<unsigned, std::size_t> geometryOfMaterial;
    std::vector<std::pair<const aiNode*, aiMatrix4x4>> open;
    if (scene.mRootNode)
      open.emplace_back(scene.mRootNode, scene.mRootNode->mTransformation);
    std::size_t visits = 0;
    Mesh& mesh = *model.mesh;
    while (!open.empty()) {
      const auto [node, world] = open.back();
      open.pop_back();
      if (++visits > kMaxNodeVisits) {
        Log::error("Model %s has more than %u nodes", label.c_str(), unsigned(kMaxNodeVisits));
        return false;
      }
      for (unsigned n = 0; n < node->mNumMeshes; n++) {
        const unsigned index = node->mMeshes[n];
        if (index >= scene.mNumMeshes || !scene.mMeshes[index])
          continue;
        const aiMesh& source = *scene.mMeshes[index];
        if (source.mMaterialIndex >= model.materials.size())
          continue;
        auto [found, added] = geometryOfMaterial.try_emplace(source.mMaterialIndex, mesh.geometries.size());
        if (added) {
          mesh.geometries.emplace_back();
          model.geometryMaterials.push_back(source.mMaterialIndex);
        }
        if (!addMesh(source, world, mesh.geometries[found->second]))
          return false;
      }
      for (unsigned c = node->mNumChildren; c-- > 0;)
        if (const aiNode* child = node->mChildren ? node->mChildren[c] : nullptr)
          open.emplace_back(child, world * child->mTransformation);
    }
    // A geometry opened for meshes without one whole triangle stays empty:
    // it goes, with its material entry, so that none is drawn empty.
    for (std::size_t g = mesh.geometries.size(); g-- > 0;) {
      if (mesh.geometries[g].triangles.empty()) {
        mesh.geometries.erase(mesh.geometries.begin() + std::ptrdiff_t(g));
        model.geometryMaterials.erase(model.geometryMaterials.begin() + std::ptrdiff_t(g));
      }
    }
    if (mesh.geometries.empty()) {
      Log::error("Model %s has no triangles", label.c_str());
      return false;
    }
    return true;
  }

  void warnAboutTheRest() {
    if (scene.mNumAnimations > 0)
      Log::warning("Model %s has %u animations, which are not played", label.c_str(), scene.mNumAnimations);
    bool skinned = false, colored = false;
    for (unsigned m = 0; m < scene.mNumMeshes; m++) {
      skinned = skinned || (scene.mMeshes[m] && scene.mMeshes[m]->mNumBones > 0);
      colored = colored || (scene.mMeshes[m] && scene.mMeshes[m]->mColors[0]);
    }
    if (colored)
      Log::warning("Model %s has vertex colours, which are ignored", label.c_str());
    if (skinned)
      Log::warning("Model %s has skinned meshes, drawn in their rest pose", label.c_str());
    if (scene.mNumLights > 0 || scene.mNumCameras > 0)
      Log::warning("Model %s has lights or cameras, which are ignored", label.c_str());
  }

private:
  void readTexture(ModelMaterial& material, const std::string& reference) {
    // No texture takes more; a larger image is refused from its header.
    const ImageSizeLimit limit(kMaxEmbeddedSide);
    if (const aiTexture* embedded = scene.GetEmbeddedTexture(reference.c_str())) {
      material.baseColorImage = decodeEmbedded(*embedded);
    } else {
      // As written, then as a URI, then with Windows separators.
      for (const std::string& name : {reference, decodePercents(reference), withSlashes(reference)}) {
        const Path path = files.resolve(name);
        if (!path.isEmpty() && path.isFile()) {
          material.baseColorImage = Resource<Image>::readFile(path);
          break;
        }
      }
    }
    if (!material.baseColorImage)
      Log::warning("Cannot read texture %s for material %s of model %s", reference.c_str(),
                   material.name.c_str(), label.c_str());
  }

  bool addMesh(const aiMesh& source, const aiMatrix4x4& world, MeshGeometry& geometry) {
    Mesh& mesh = *model.mesh;
    if (!source.mVertices || source.mNumVertices == 0)
      return true;
    if (source.mNumVertices > kMaxVertices - mesh.vertices.size()) {
      Log::error("Model %s has more than %u vertices", label.c_str(), unsigned(kMaxVertices));
      return false;
    }
    // Normals go through the inverse transpose, so that they stay at right
    // angles to a surface scaled unevenly; a flat (singular) transform
    // keeps the plain one and the normals point wherever it sends them.
    aiMatrix3x3 normalMatrix(world);
    const float determinant = normalMatrix.Determinant();
    if (determinant != 0.f)
      normalMatrix.Inverse().Transpose();
    const bool mirrored = determinant < 0.f;

    const auto first = std::uint32_t(mesh.vertices.size());
    for (unsigned v = 0; v < source.mNumVertices; v++) {
      MeshVertex& vertex = mesh.vertices.emplace_back();
      vertex.position = toVector(world * source.mVertices[v]);
      if (source.mNormals)
        vertex.normal = unit(toVector(normalMatrix * source.mNormals[v]));
      if (source.mTextureCoords[0])
        vertex.texcoord = Vector2(source.mTextureCoords[0][v].x, source.mTextureCoords[0][v].y);
    }
    if (!source.mFaces)
      return true;
    for (unsigned f = 0; f < source.mNumFaces; f++) {
      const aiFace& face = source.mFaces[f];
      if (face.mNumIndices != 3 || !face.mIndices)
        continue;
      if (face.mIndices[0] >= source.mNumVertices || face.mIndices[1] >= source.mNumVertices ||
          face.mIndices[2] >= source.mNumVertices)
        continue;
      MeshTriangle& triangle = geometry.triangles.emplace_back();
      triangle.indices[0] = first + face.mIndices[0];
      triangle.indices[1] = first + face.mIndices[mirrored ? 2 : 1];
      triangle.indices[2] = first + face.mIndices[mirrored ? 1 : 2];
    }
    return true;
  }

  const aiScene& scene;
  const ModelFiles& files;
  Model& model;
  const std::string& label;
};

// Only the two formats this codec stands for: every other importer is
// taken out (and deleted, which the importer leaves to whoever takes
// one out), so no file reaches a reader nobody asked for.
void keepOnlyOurReaders(Assimp::Importer& importer) {
  std::vector<Assimp::BaseImporter*> others;
  for (std::size_t i = 0; i < importer.GetImporterCount(); i++) {
    const aiImporterDesc* description = importer.GetImporterInfo(i);
    const std::string name = description && description->mName ? description->mName : "";
    if (name != "glTF2 Importer" && name != "Wavefront Object Importer")
      others.push_back(importer.GetImporter(i));
  }
  for (Assimp::BaseImporter* other : others) {
    if (other && importer.UnregisterLoader(other) == aiReturn_SUCCESS)
      delete other;
  }
}

}  // namespace

ModelCodec::ModelCodec() : ResourceCodec<Model>("glTF and OBJ model codec") {
  addSuffix("gltf");
  addSuffix("glb");
  addSuffix("obj");
}

Model* ModelCodec::read(Stream& stream, const std::string& name) {
  const std::string fileName = stream.getFileName();
  const std::string label = fileName.empty() ? name : fileName;
  if (!name.empty() && Model::find(name)) {
    Log::error("Model %s already exists", name.c_str());
    return nullptr;
  }
  auto bytes = std::make_shared<std::string>();
  if (!readAll(stream, *bytes)) {
    Log::error("Model file %s is larger than 256 MiB", label.c_str());
    return nullptr;
  }

  std::string suffix = fileName.empty() ? std::string() : Path(fileName).getSuffix();
  std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](char c) { return char(std::tolower(c)); });
  if (suffix != "gltf" && suffix != "glb" && suffix != "obj")
    suffix = sniffSuffix(*bytes);
  std::string fault;
  if (suffix == "glb") {
    fault = checkBinaryFrame(*bytes);
    // The JSON chunk comes first; the binary one holds no URIs.
    if (fault.empty())
      fault = checkDataURIs(bytes->data() + 20, std::min<std::size_t>(readLittle32(*bytes, 12), bytes->size() - 20));
  } else if (suffix == "gltf") {
    fault = checkDataURIs(bytes->data(), bytes->size());
  }
  if (!fault.empty()) {
    Log::error("Failed to read model %s: %s", label.c_str(), fault.c_str());
    return nullptr;
  }
  const Path folder = fileName.empty() ? Path() : Path(fileName).getParent();
  std::string mainName = fileName.empty() ? std::string() : Path(fileName).getName();
  if (mainName.empty() || Path(mainName).getSuffix() != suffix)
    mainName = "model." + suffix;

  try {
    Assimp::Importer importer;
    keepOnlyOurReaders(importer);
    auto* files = new ModelFiles(mainName, bytes, folder);
    importer.SetIOHandler(files);  // the importer owns it from here
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const aiScene* scene =
        importer.ReadFile(mainName, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                        aiProcess_GenSmoothNormals | aiProcess_SortByPType |
                                        aiProcess_ValidateDataStructure);
    for (const std::string& missing : files->getMissing())
      Log::warning("Model %s refers to %s, which cannot be read", label.c_str(), missing.c_str());
    if (!scene) {
      Log::error("Failed to read model %s: %s", label.c_str(), importer.GetErrorString());
      return nullptr;
    }
    Ptr<Model> model(new Model(name));
    Reader reader(*scene, *files, *model, label);
    reader.readMaterials();
    if (!reader.readNodes())
      return nullptr;
    reader.warnAboutTheRest();
    return model.release();
  } catch (const std::exception& e) {
    Log::error("Failed to read model %s: %s", label.c_str(), e.what());
    return nullptr;
  }
}

bool ModelCodec::write(Stream&, const Model&) {
  Log::error("Models cannot be written");
  return false;
}

}  // namespace kesh
