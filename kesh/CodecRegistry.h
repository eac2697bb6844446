#pragma once

#include <kesh/Exception.h>
#include <kesh/Path.h>
#include <kesh/Ptr.h>

#include <algorithm>
#include <map>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace kesh {

template <typename T>
class ResourceCodec;

// The codecs and search paths of every resource type, owned in one place.
//
// Per resource type T it holds the codecs of T, found in name order, and
// T's search paths in the order added. It owns its codecs and deletes them
// when it is destroyed, the newest first.
//
// Resource<T>::load, save and addSearchPath work on the current registry:
// the one its owner installed with makeCurrent(). At most one registry is
// current at a time; destroying it leaves none current. A codec used
// directly (read or write on a stream) needs no registry at all.
//
//   CodecRegistry registry;
//   registry.makeCurrent();
//   registry.add(Ptr<MeshCodecXML>(new MeshCodecXML()));
//   Resource<Mesh>::addSearchPath("data");
//   Ref<Mesh> cube(Resource<Mesh>::load("cube"));
class CodecRegistry {
public:
  CodecRegistry() = default;
  CodecRegistry(const CodecRegistry&) = delete;
  CodecRegistry& operator=(const CodecRegistry&) = delete;
  // Stops being current (if it was) before its codecs go.
  ~CodecRegistry();

  // The registry Resource<T> works on; null when no owner installed one.
  static CodecRegistry* getCurrent();
  // Throws Exception "Another codec registry is current" when a different
  // registry is current; making the current one current again is harmless.
  void makeCurrent();

  // Takes the codec over and returns it. A codec of the same resource type
  // and name is already here: throws Exception "Duplicate name for managed
  // object" (the new codec is deleted, the registry stays as it was).
  template <typename C>
  C& add(Ptr<C> codec);

  // The codec of T named so, or null.
  template <typename T>
  ResourceCodec<T>* findCodec(const std::string& name) const;
  // T's codecs in name order (byte-wise).
  template <typename T>
  std::vector<ResourceCodec<T>*> getCodecs() const;

  // Appends a folder to T's search paths. "Invalid search path %s" (error,
  // false) when it is not an existing folder; "Duplicate search path %s
  // not added" (warning, true) when the same text is already listed.
  // Paths are never removed; they go with the registry.
  template <typename T>
  bool addSearchPath(const Path& path);
  // The first search paths of every family, then T's own (a text listed
  // in both comes once, first).
  template <typename T>
  std::vector<Path> getSearchPaths() const;

  // Appends a folder to the search paths of every family the registry
  // holds codecs of, as addSearchPath<T> does for each. A folder that is
  // not there is said once ("Invalid search path %s", a warning here: what
  // it would hold may lie elsewhere) and gives false.
  bool addSearchPathToAll(const Path& path);

  // Folders searched before any family's own, in this order, for every
  // family: those of the document being worked on (its folder and the
  // data folder beside it), which replace the ones before. Not checked.
  void setFirstSearchPaths(std::vector<Path> paths) { firstSearchPaths = std::move(paths); }
  const std::vector<Path>& getFirstSearchPaths() const { return firstSearchPaths; }

private:
  struct Family {
    virtual ~Family() = default;
    std::vector<Path> searchPaths;
  };
  template <typename T>
  struct FamilyOf : Family {
    std::map<std::string, ResourceCodec<T>*> codecs;
  };
  // One owned codec of any resource type, for deletion in order.
  struct Owned {
    virtual ~Owned() = default;
  };
  template <typename T>
  struct OwnedCodec : Owned {
    explicit OwnedCodec(ResourceCodec<T>* codec) : codec(codec) {}
    Ptr<ResourceCodec<T>> codec;
  };

  template <typename T>
  FamilyOf<T>* find() const;
  template <typename T>
  FamilyOf<T>& family();
  static bool appendSearchPath(std::vector<Path>& paths, const Path& path);

  std::map<std::type_index, Ptr<Family>> families;
  std::vector<Path> firstSearchPaths;
  // In the order added; deleted from the back.
  std::vector<Ptr<Owned>> owned;
};

template <typename T>
CodecRegistry::FamilyOf<T>* CodecRegistry::find() const {
  auto it = families.find(std::type_index(typeid(T)));
  return it == families.end() ? nullptr : static_cast<FamilyOf<T>*>(it->second.get());
}

template <typename T>
CodecRegistry::FamilyOf<T>& CodecRegistry::family() {
  if (FamilyOf<T>* existing = find<T>())
    return *existing;
  auto* created = new FamilyOf<T>();
  families.emplace(std::type_index(typeid(T)), Ptr<Family>(created));
  return *created;
}

template <typename C>
C& CodecRegistry::add(Ptr<C> codec) {
  using T = typename C::ResourceType;
  FamilyOf<T>& codecs = family<T>();
  const std::string& name = codec->getName();
  if (codecs.codecs.count(name))
    throw Exception("Duplicate name for managed object");
  C* added = codec.get();
  owned.push_back(Ptr<Owned>(new OwnedCodec<T>(codec.release())));
  codecs.codecs[name] = added;
  return *added;
}

template <typename T>
ResourceCodec<T>* CodecRegistry::findCodec(const std::string& name) const {
  FamilyOf<T>* codecs = find<T>();
  if (!codecs)
    return nullptr;
  auto it = codecs->codecs.find(name);
  return it == codecs->codecs.end() ? nullptr : it->second;
}

template <typename T>
std::vector<ResourceCodec<T>*> CodecRegistry::getCodecs() const {
  std::vector<ResourceCodec<T>*> result;
  if (FamilyOf<T>* codecs = find<T>())
    for (auto& [name, codec] : codecs->codecs)
      result.push_back(codec);
  return result;
}

template <typename T>
bool CodecRegistry::addSearchPath(const Path& path) {
  return appendSearchPath(family<T>().searchPaths, path);
}

template <typename T>
std::vector<Path> CodecRegistry::getSearchPaths() const {
  FamilyOf<T>* codecs = find<T>();
  std::vector<Path> paths = firstSearchPaths;
  if (codecs)
    for (const Path& path : codecs->searchPaths)
      if (std::find(paths.begin(), paths.end(), path) == paths.end())
        paths.push_back(path);
  return paths;
}

}  // namespace kesh
