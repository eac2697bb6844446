#pragma once

#include <kesh/CodecRegistry.h>
#include <kesh/Ptr.h>

namespace kesh {

// The base library's state: one codec registry holding the PNG image, XML
// bitmap font, XML mesh and glTF/OBJ model codecs, each family with the
// search path ".".
// While the library lives its registry is the current one, so
// Resource<T>::load, save and addSearchPath use it; other layers add their
// codecs to it (getCodecs()). Destroying the library deletes every codec in
// the registry, the newest first, with every search path, and leaves no
// registry current. A new library after that starts clean.
class Library {
public:
  // Null after logging when "." cannot be used as a search path. Throws
  // Exception "Another codec registry is current" while another library or
  // registry is current.
  [[nodiscard]] static Ptr<Library> create();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library();

  CodecRegistry& getCodecs() { return codecs; }

private:
  Library() = default;

  CodecRegistry codecs;
};

}  // namespace kesh
