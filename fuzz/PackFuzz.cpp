// Feeds arbitrary bytes to the pack reader as a whole pack file. What it
// accepts is mounted, and every entry is looked up and read through the
// file layer as the player would (a path query, openResourceFile, and the
// in-memory file a library opens by name): a damaged pack must give
// messages, never a read outside it or a crash.

#include "FuzzSupport.h"

#include <kesh/Log.h>
#include <kesh/Pack.h>
#include <kesh/PackFiles.h>
#include <kesh/Resource.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = (delete kesh::Log::setSink(new fuzz::QuietLog), true);
  (void)quiet;
  std::string error;
  kesh::Ptr<kesh::Pack> pack =
      kesh::Pack::fromBytes(std::string(reinterpret_cast<const char*>(data), size), error);
  if (!pack)
    return 0;
  std::vector<std::string> names;
  for (const kesh::PackEntry& entry : pack->getEntries())
    names.push_back(entry.name);
  kesh::Ptr<kesh::PackFiles> files = kesh::PackFiles::mount(std::move(pack));
  for (const std::string& name : names) {
    const kesh::Path path(name.rfind("@/", 0) == 0 ? name.substr(1) : name);
    if (!path.isFile())
      __builtin_trap();
    kesh::Ptr<kesh::Stream> stream(kesh::openResourceFile(path));
    char buffer[4096];
    while (stream && stream->read(buffer, sizeof buffer) > 0) {
    }
    (void)kesh::getFileSystemPath(path);
  }
  return 0;
}
