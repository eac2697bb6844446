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

// A glTF's JSON, read only to check what the reader takes on trust.
struct JsonValue {
  enum Kind { OTHER, NUMBER, STRING, ARRAY, OBJECT } kind = OTHER;
  double number = 0.;
  std::string text;
  std::vector<JsonValue> items;
  // An object's members: keys[i] names items[i] (a vector of pairs would
  // need the type complete here).
  std::vector<std::string> keys;

  const JsonValue* member(const char* name) const {
    if (kind != OBJECT)
      return nullptr;
    for (std::size_t i = 0; i < keys.size(); i++)
      if (keys[i] == name)
        return &items[i];
    return nullptr;
  }
  // The member's number, or fallback when it is missing or not a number.
  double numberOf(const char* name, double fallback) const {
    const JsonValue* value = member(name);
    return value && value->kind == NUMBER ? value->number : fallback;
  }
};

// Strict JSON, nested at most kMaxJsonDepth deep. False where the text
// stops being JSON.
class JsonReader {
public:
  static constexpr int kMaxJsonDepth = 256;

  JsonReader(const char* text, std::size_t size) : at(text), end(text + size) {}

  bool readDocument(JsonValue& value) {
    if (!readValue(value, 0))
      return false;
    skipSpace();
    return at == end || std::all_of(at, end, [](char c) { return c == '\0'; });
  }

private:
  void skipSpace() {
    while (at < end && (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n'))
      at++;
  }
  bool readString(std::string& out) {
    if (at == end || *at != '"')
      return false;
    at++;
    while (at < end && *at != '"') {
      char c = *at++;
      if (c == '\\') {
        if (at == end)
          return false;
        c = *at++;
        if (c == 'u') {
          unsigned code = 0;
          for (int d = 0; d < 4; d++, at++) {
            if (at == end || !std::isxdigit(static_cast<unsigned char>(*at)))
              return false;
            code = code * 16 + unsigned(std::isdigit(static_cast<unsigned char>(*at)) ? *at - '0'
                                                                                       : std::tolower(*at) - 'a' + 10);
          }
          c = code < 0x80 ? char(code) : '?';
        }
      }
      out += c;
    }
    if (at == end)
      return false;
    at++;
    return true;
  }
  bool readValue(JsonValue& value, int depth) {
    if (depth > kMaxJsonDepth)
      return false;
    skipSpace();
    if (at == end)
      return false;
    if (*at == '{') {
      value.kind = JsonValue::OBJECT;
      at++;
      skipSpace();
      if (at < end && *at == '}')
        return ++at, true;
      for (;;) {
        skipSpace();
        std::string key;
        if (!readString(key))
          return false;
        skipSpace();
        if (at == end || *at++ != ':')
          return false;
        value.keys.push_back(std::move(key));
        value.items.emplace_back();
        if (!readValue(value.items.back(), depth + 1))
          return false;
        skipSpace();
        if (at < end && *at == ',') {
          at++;
          continue;
        }
        return at < end && *at++ == '}';
      }
    }
    if (*at == '[') {
      value.kind = JsonValue::ARRAY;
      at++;
      skipSpace();
      if (at < end && *at == ']')
        return ++at, true;
      for (;;) {
        value.items.emplace_back();
        if (!readValue(value.items.back(), depth + 1))
          return false;
        skipSpace();
        if (at < end && *at == ',') {
          at++;
          continue;
        }
        return at < end && *at++ == ']';
      }
    }
    if (*at == '"') {
      value.kind = JsonValue::STRING;
      return readString(value.text);
    }
    if (*at == '-' || std::isdigit(static_cast<unsigned char>(*at))) {
      const char* start = at;
      while (at < end && (std::isdigit(static_cast<unsigned char>(*at)) || std::strchr("+-.eE", *at)))
        at++;
      value.kind = JsonValue::NUMBER;
      value.number = std::strtod(std::string(start, at).c_str(), nullptr);
      return true;
    }
    for (const char* word : {"true", "false", "null"}) {
      const std::size_t length = std::strlen(word);
      if (std::size_t(end - at) >= length && std::strncmp(at, word, length) == 0) {
        at += length;
        return true;
      }
    }
    return false;
  }

  const char* at;
  const char* end;
};

// The bytes one element of an accessor takes, or 0 for a type the
// format does not have.
double elementBytes(double componentType, const std::string& type) {
  double component = 0.;
  if (componentType == 5120 || componentType == 5121)
    component = 1.;
  else if (componentType == 5122 || componentType == 5123)
    component = 2.;
  else if (componentType == 5125 || componentType == 5126)
    component = 4.;
  const std::pair<const char*, double> counts[] = {{"SCALAR", 1.}, {"VEC2", 2.}, {"VEC3", 3.}, {"VEC4", 4.},
                                                   {"MAT2", 4.},   {"MAT3", 9.}, {"MAT4", 16.}};
  for (const auto& [name, count] : counts)
    if (type == name)
      return component * count;
  return 0.;
}

// The reader takes the glTF's accessors and buffer views on trust and
// copies whatever they span: one that reaches past its buffer view or
// buffer, or a binary chunk shorter than the buffer it holds, reads past
// the end of the reader's own copy. Checked here on the JSON (binaryChunk:
// the .glb's binary chunk length, or -1). Empty when all hold, otherwise
// the reason. Parts that are not what the format says (a string for a
// number) are left to the reader, which refuses them.
std::string checkAccessors(const char* json, std::size_t size, double binaryChunk) {
  JsonValue document;
  if (!JsonReader(json, size).readDocument(document) || document.kind != JsonValue::OBJECT)
    return "the glTF is not well-formed JSON (or is nested deeper than 256 levels)";
  auto array = [&](const char* name) -> const std::vector<JsonValue>* {
    const JsonValue* value = document.member(name);
    return value && value->kind == JsonValue::ARRAY ? &value->items : nullptr;
  };
  const std::vector<JsonValue>* buffers = array("buffers");
  const std::vector<JsonValue>* views = array("bufferViews");
  const std::vector<JsonValue>* accessors = array("accessors");
  std::vector<double> bufferLengths;
  for (std::size_t b = 0; buffers && b < buffers->size(); b++) {
    const JsonValue& buffer = (*buffers)[b];
    bufferLengths.push_back(buffer.numberOf("byteLength", 0.));
    if (b == 0 && binaryChunk >= 0. && !buffer.member("uri") && bufferLengths[0] > binaryChunk)
      return "buffer 0 is longer than the binary chunk that holds it";
  }
  std::vector<double> viewLengths, viewStrides;
  for (std::size_t v = 0; views && v < views->size(); v++) {
    const JsonValue& view = (*views)[v];
    const double buffer = view.numberOf("buffer", -1.);
    const double offset = view.numberOf("byteOffset", 0.), length = view.numberOf("byteLength", 0.);
    if (buffer < 0. || buffer >= double(bufferLengths.size()) || offset < 0. || length < 0. ||
        offset + length > bufferLengths[std::size_t(buffer)])
      return "buffer view " + std::to_string(v) + " reaches past its buffer";
    viewLengths.push_back(length);
    viewStrides.push_back(view.numberOf("byteStride", 0.));
  }
  // Bytes [offset, offset + span) of the view, in bounds.
  auto fits = [&](double view, double offset, double span) {
    return view >= 0. && view < double(viewLengths.size()) && offset >= 0. && span >= 0. &&
           offset + span <= viewLengths[std::size_t(view)];
  };
  for (std::size_t a = 0; accessors && a < accessors->size(); a++) {
    const JsonValue& accessor = (*accessors)[a];
    const JsonValue* type = accessor.member("type");
    const double element = elementBytes(accessor.numberOf("componentType", 0.), type ? type->text : "");
    const double count = accessor.numberOf("count", 0.);
    const std::string fault = "accessor " + std::to_string(a) + " reaches past its buffer view";
    if (count < 0.)
      return fault;
    if (const JsonValue* view = accessor.member("bufferView"); view && count > 0.) {
      const double index = view->kind == JsonValue::NUMBER ? view->number : -1.;
      const double stride = index >= 0. && index < double(viewStrides.size()) && viewStrides[std::size_t(index)] > 0.
                                ? viewStrides[std::size_t(index)]
                                : element;
      if (!fits(index, accessor.numberOf("byteOffset", 0.), stride * (count - 1.) + element))
        return fault;
    }
    if (const JsonValue* sparse = accessor.member("sparse")) {
      const double sparseCount = sparse->numberOf("count", 0.);
      const JsonValue* indices = sparse->member("indices");
      const JsonValue* values = sparse->member("values");
      if (sparseCount < 0. || sparseCount > count)
        return fault;
      if (indices && !fits(indices->numberOf("bufferView", -1.), indices->numberOf("byteOffset", 0.),
                           sparseCount * elementBytes(indices->numberOf("componentType", 0.), "SCALAR")))
        return fault;
      if (values && !fits(values->numberOf("bufferView", -1.), values->numberOf("byteOffset", 0.),
                          sparseCount * element))
        return fault;
    }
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
    if (fault.empty()) {
      const std::size_t jsonLength = readLittle32(*bytes, 12);
      const std::size_t binaryAt = 20 + jsonLength;
      const double binaryChunk = binaryAt + 8 <= bytes->size() ? double(readLittle32(*bytes, binaryAt)) : 0.;
      fault = checkDataURIs(bytes->data() + 20, jsonLength);
      if (fault.empty())
        fault = checkAccessors(bytes->data() + 20, jsonLength, binaryChunk);
    }
  } else if (suffix == "gltf") {
    fault = checkDataURIs(bytes->data(), bytes->size());
    if (fault.empty())
      fault = checkAccessors(bytes->data(), bytes->size(), -1.);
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
