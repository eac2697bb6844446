#pragma once

// Named resources loaded from files through codecs chosen by file suffix.
//
// Contents: the non-template file helpers; Resource<T>, the base of every
// resource type, with load, save and search paths on the current codec
// registry (kesh/CodecRegistry.h); DerivedResource<T, U>; ResourceCodec<T>,
// the base of every codec.
//
// A resource type and its codec:
//
//   class Mesh : public Resource<Mesh>, public RefObject<Mesh> {
//   public:
//     explicit Mesh(const std::string& name) : Resource<Mesh>(name) {}
//   };
//   class MeshCodecBinary : public ResourceCodec<Mesh> {
//   public:
//     MeshCodecBinary() : ResourceCodec<Mesh>("binary mesh codec") { addSuffix("bmesh"); }
//     using ResourceCodec<Mesh>::read;   // keep read(path, name) visible
//     using ResourceCodec<Mesh>::write;  // keep write(path, resource) visible
//     Mesh* read(Stream& stream, const std::string& name) override;
//     bool write(Stream& stream, const Mesh& mesh) override;
//   };
//
//   registry.add(Ptr<MeshCodecBinary>(new MeshCodecBinary()));   // the current registry
//   Resource<Mesh>::addSearchPath("data");
//   Ref<Mesh> mesh = Resource<Mesh>::load("cube");   // data/cube.bmesh[.gz]
//   Resource<Mesh>::save("out/cube.bmesh", *mesh);
//
// An XML format derives from XML::Codec<T> (kesh/XML/Codec.h) instead,
// which reads for it.

#include <kesh/CodecRegistry.h>
#include <kesh/Exception.h>
#include <kesh/Log.h>
#include <kesh/Managed.h>
#include <kesh/Path.h>
#include <kesh/Ptr.h>
#include <kesh/Reloadable.h>
#include <kesh/Stream.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace kesh {

// Opens a resource file for reading: a path whose suffix is "gz" through
// GzipStream, any other through FileStream with Read. Only a regular file
// is opened: a FIFO, a folder or a device logs "Failed to open file %s:
// not a regular file" (without waiting for a FIFO's writer) and gives
// null; a path that cannot be opened logs "Failed to open file %s: %s".
// The caller owns the stream. A file of the mounted pack is read from it
// (kesh/PackFiles.h); a file of the file system is noted in the current
// FileReadLog.
[[nodiscard]] Stream* openResourceFile(const Path& path);

// Replaces the file at path with what contents writes, or leaves it as it
// was. contents writes into a temporary file in the same folder, which is
// flushed, synced and renamed over path only when contents returned true
// and every byte reached the disk; otherwise (also when contents throws)
// the temporary file is removed and the old file is untouched. A symbolic
// link at path is followed: its target is replaced and the link kept. The
// new file keeps the old one's permissions (a new file gets 0666 less the
// umask). Logs "Failed to open file %s: %s" when no temporary file can be
// created and "Failed to write file %s: %s" when the data or the rename
// fails, with the path given and the system's reason ("No space left on
// device"); exceptions from contents pass through after the clean-up.
// The temporary file is named "." NAME "." and six letters or digits,
// and is locked while it is written. Before it is made, such files of
// the same NAME left by saves that were killed half-way (unlocked,
// regular, the user's own) are removed; nothing else is.
[[nodiscard]] bool writeFileAtomically(const Path& path, const std::function<bool(Stream&)>& contents);

template <typename T>
class ResourceCodec;

// The base of resource type T (T derives from Resource<T>). The resource's
// name is its managed name; `path` is where it was loaded from, empty for
// an instance made in memory. Copying copies the path and gives the copy
// an automatic name.
template <typename T>
class Resource : public Managed<T> {
public:
  explicit Resource(const std::string& name = std::string()) : Managed<T>(name) {}
  Resource(const Resource& other) : Managed<T>(other), path(other.path) {}
  Resource& operator=(const Resource& other) {
    path = other.path;
    return *this;
  }
  ~Resource() override = default;

  const Path& getPath() const { return path; }
  void setPath(const Path& newPath) { path = newPath; }

  // The live instance named so, or the first file that a codec of the
  // current registry reads: for each search path (in the order added), each
  // codec (in name order), each of its suffixes (in the order added), the
  // regular file <search path>/<name>.<suffix>, then the same with ".gz"
  // appended. A reloadable type (kesh/Reloadable.h) read so watches its
  // file. Null for an empty name or when nothing was found (also when
  // no registry is current); logs nothing itself
  // (a codec that fails on a file logs why and the search goes on). The
  // caller owns a new instance (wrap counted types in a Ref at once).
  [[nodiscard]] static T* load(const std::string& name);

  // Reads the file at path as a new instance with an automatic name,
  // whatever instances live (a live one of the file's name is not
  // returned): for reading a changed file again. Tries the codecs of the
  // current registry whose suffixes hold the path's suffix (the one before
  // ".gz" for a compressed file), in name order. Null when none succeeds
  // (each failure logged by its codec) or, with "No codec reads %s"
  // logged, when none takes the suffix. The caller owns the instance.
  [[nodiscard]] static T* readFile(const Path& path);

  // Writes through the first codec of the current registry whose suffixes
  // hold the path's suffix and that succeeds. Never compresses. Logs "No
  // codecs found for writing" (warning; also when no registry is current)
  // or "Unable to write resource with any known codec" (error) and returns
  // false otherwise. A codec that failed has logged why before that, with
  // the path and the system's reason (writeFileAtomically): the first
  // error of a failed save is its cause.
  [[nodiscard]] static bool save(const Path& path, const T& resource);

  // Appends a folder to T's search paths in the current registry
  // (CodecRegistry::addSearchPath says when it refuses). Throws Exception
  // "No codec registry is current" when there is none: the path would be
  // lost.
  static bool addSearchPath(const Path& path);
  // Empty when no registry is current.
  static std::vector<Path> getSearchPaths();

private:
  Path path;
};

// Marks a resource type whose instances are built in memory from an
// instance of resource type U; adds nothing to Resource<T>.
template <typename T, typename U>
class DerivedResource : public Resource<T> {
public:
  explicit DerivedResource(const std::string& name = std::string()) : Resource<T>(name) {}
};

// The base of every codec for T. The codec's name (for example "PNG image
// codec") is unique per T within a registry, which finds codecs by it in
// name order. A codec is only found by Resource<T> once a registry owns it
// (CodecRegistry::add); read and write work on any codec.
template <typename T>
class ResourceCodec {
public:
  using ResourceType = T;

  explicit ResourceCodec(const std::string& name) : name(name) {}
  ResourceCodec(const ResourceCodec&) = delete;
  ResourceCodec& operator=(const ResourceCodec&) = delete;
  virtual ~ResourceCodec() = default;

  const std::string& getName() const { return name; }

  // A new T named name (the caller owns it), or null after logging why.
  // Must meet arbitrary bytes without crashing.
  [[nodiscard]] virtual T* read(Stream& stream, const std::string& name) = 0;
  // Opens the file (openResourceFile), reads it through read(stream, name)
  // and sets the new instance's path. Null when opening or reading fails.
  [[nodiscard]] virtual T* read(const Path& path, const std::string& name) {
    Ptr<Stream> stream(openResourceFile(path));
    if (!stream)
      return nullptr;
    T* resource = read(*stream, name);
    if (resource)
      resource->setPath(path);
    return resource;
  }
  [[nodiscard]] virtual bool write(Stream& stream, const T& resource) = 0;
  // Writes through writeFileAtomically: on failure the old file stays.
  [[nodiscard]] virtual bool write(const Path& path, const T& resource) {
    return writeFileAtomically(path, [&](Stream& stream) { return write(stream, resource); });
  }

  // "Duplicate suffix %s not added" (warning) when already present.
  void addSuffix(const std::string& suffix) {
    if (supportsSuffix(suffix)) {
      Log::warning("Duplicate suffix %s not added", suffix.c_str());
      return;
    }
    suffixes.push_back(suffix);
  }
  // Exact, case-sensitive comparison.
  bool supportsSuffix(const std::string& suffix) const {
    for (const std::string& s : suffixes)
      if (s == suffix)
        return true;
    return false;
  }
  // In the order added.
  const std::vector<std::string>& getSuffixes() const { return suffixes; }

private:
  std::string name;
  std::vector<std::string> suffixes;
};

template <typename T>
T* Resource<T>::load(const std::string& name) {
  if (name.empty())
    return nullptr;
  if (T* live = Managed<T>::find(name))
    return live;
  CodecRegistry* registry = CodecRegistry::getCurrent();
  if (!registry)
    return nullptr;
  // Copies: a codec may load other resources, and so change the registry,
  // while the search runs.
  const std::vector<ResourceCodec<T>*> codecs = registry->getCodecs<T>();
  for (const Path& folder : registry->getSearchPaths<T>()) {
    for (ResourceCodec<T>* codec : codecs) {
      for (const std::string& suffix : codec->getSuffixes()) {
        const std::string file = name + "." + suffix;
        const bool suffixed = Path(name).getSuffix() == suffix ||
                              (Path(name).getSuffix() == "gz" && name.size() > suffix.size() + 4 &&
                               name.compare(name.size() - suffix.size() - 4, suffix.size() + 1, "." + suffix) == 0);
        const bool compressed = Path(name).getSuffix() == "gz";
        const Path candidates[] = {suffixed ? folder + name : Path(),
                                   suffixed && !compressed ? folder + (name + ".gz") : Path(), folder + file,
                                   folder + (file + ".gz")};
        for (const Path& candidate : candidates) {
          if (candidate.isEmpty())
            continue;
          if (!candidate.isFile())
            continue;
          if (T* resource = codec->read(candidate, name)) {
            if constexpr (std::is_base_of_v<Reloadable, T>)
              resource->watchFile(candidate);
            return resource;
          }
        }
      }
    }
  }
  return nullptr;
}

template <typename T>
T* Resource<T>::readFile(const Path& path) {
  CodecRegistry* registry = CodecRegistry::getCurrent();
  const std::vector<ResourceCodec<T>*> codecs =
      registry ? registry->getCodecs<T>() : std::vector<ResourceCodec<T>*>();
  std::string suffix = path.getSuffix();
  if (suffix == "gz")
    suffix = Path(path.asString().substr(0, path.asString().size() - 3)).getSuffix();
  bool tried = false;
  for (ResourceCodec<T>* codec : codecs) {
    if (!codec->supportsSuffix(suffix))
      continue;
    tried = true;
    if (T* resource = codec->read(path, std::string()))
      return resource;
  }
  if (!tried)
    Log::error("No codec reads %s", path.c_str());
  return nullptr;
}

template <typename T>
bool Resource<T>::save(const Path& path, const T& resource) {
  CodecRegistry* registry = CodecRegistry::getCurrent();
  const std::vector<ResourceCodec<T>*> codecs =
      registry ? registry->getCodecs<T>() : std::vector<ResourceCodec<T>*>();
  if (codecs.empty()) {
    Log::warning("No codecs found for writing");
    return false;
  }
  const std::string suffix = path.getSuffix();
  for (ResourceCodec<T>* codec : codecs) {
    if (codec->supportsSuffix(suffix) && codec->write(path, resource))
      return true;
  }
  Log::error("Unable to write resource with any known codec");
  return false;
}

template <typename T>
bool Resource<T>::addSearchPath(const Path& path) {
  CodecRegistry* registry = CodecRegistry::getCurrent();
  if (!registry)
    throw Exception("No codec registry is current");
  return registry->addSearchPath<T>(path);
}

template <typename T>
std::vector<Path> Resource<T>::getSearchPaths() {
  CodecRegistry* registry = CodecRegistry::getCurrent();
  return registry ? registry->getSearchPaths<T>() : std::vector<Path>();
}

}  // namespace kesh
