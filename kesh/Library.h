#pragma once

#include <kesh/CodecRegistry.h>
#include <kesh/NameRegistry.h>
#include <kesh/Ptr.h>

namespace kesh {

// The base library's state: the name registry of managed instances, and one
// codec registry holding the PNG and JPEG image, XML bitmap font, FreeType
// font (at its default size), XML mesh and glTF/OBJ model codecs, each
// family with the search path ".". While the library lives both are
// current, so managed instances are named in it and Resource<T>::load, save
// and addSearchPath use its codecs; other layers add theirs to it
// (getCodecs()). Destroying the library deletes every codec, the newest
// first, with every search path, then unlists what is still named, and
// leaves no registry current. A new library after that starts clean.
class Library {
public:
  // Null after logging when "." cannot be used as a search path. Throws
  // Exception "Another codec registry is current" (or name registry) while
  // another library or registry is current.
  [[nodiscard]] static Ptr<Library> create();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library();

  CodecRegistry& getCodecs() { return codecs; }
  NameRegistry& getNames() { return names; }

private:
  Library() = default;

  // Codecs go first: a codec may hold a managed instance.
  NameRegistry names;
  CodecRegistry codecs;
};

}  // namespace kesh
