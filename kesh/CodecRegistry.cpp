#include <kesh/CodecRegistry.h>

#include <kesh/Log.h>

namespace kesh {

namespace {

// Installed by the registry's owner; see makeCurrent().
CodecRegistry* current = nullptr;

}  // namespace

CodecRegistry::~CodecRegistry() {
  // A different registry may be current, and that one must stay installed.
  if (current == this)
    current = nullptr;
  // Popped one by one because a vector does not promise to destroy its elements newest first.
  while (!owned.empty())
    owned.pop_back();
}

CodecRegistry* CodecRegistry::getCurrent() {
  return current;
}

void CodecRegistry::makeCurrent() {
  if (current && current != this)
    throw Exception("Another codec registry is current");
  current = this;
}

bool CodecRegistry::addSearchPathToAll(const Path& path) {
  if (!path.isDirectory()) {
    // A warning: what the folder would hold may well lie elsewhere (beside
    // a show given by path).
    Log::warning("Invalid search path %s", path.c_str());
    return false;
  }
  for (auto& [type, family] : families)
    appendSearchPath(family->searchPaths, path);
  return true;
}

bool CodecRegistry::appendSearchPath(std::vector<Path>& paths, const Path& path) {
  if (!path.isDirectory()) {
    Log::error("Invalid search path %s", path.c_str());
    return false;
  }
  for (const Path& existing : paths) {
    if (existing == path) {
      Log::warning("Duplicate search path %s not added", path.c_str());
      return true;
    }
  }
  paths.push_back(path);
  return true;
}

}  // namespace kesh
