#pragma once

#include <kesh/Mesh.h>
#include <kesh/Ptr.h>
#include <kesh/Resource.h>
#include <kesh/XML/Codec.h>

#include <cstddef>
#include <string>

namespace kesh {

// Reads and writes meshes as XML, suffix "mesh". A file holds one mesh:
//
//   <mesh version="1">
//    <geometry shader="stone">
//     <triangle a="0" b="1" c="2"> <normal x="0" y="0" z="1"/> </triangle>
//    </geometry>
//    <vertex x="0" y="0" z="0"> <normal .../> <texcoord x="0" y="0"/> </vertex>
//   </mesh>
//
// Geometries and vertices may come in any order; a normal inside a vertex
// is the vertex normal, inside a triangle the face normal. Elements it does
// not know, and anything before the mesh element, are ignored.
//
// Reading (XML::Codec::read) refuses, with the reason logged: malformed
// XML, "Mesh XML format version mismatch", a second mesh element ("Mesh
// file holds more than one mesh"), no mesh element ("No mesh element in
// file for mesh %s"), a triangle index past the vertices ("Mesh %s has
// triangle index %u but only %u vertices") or a live mesh of that name
// ("Mesh %s already exists").
class MeshCodecXML : public XML::Codec<Mesh> {
public:
  MeshCodecXML();

  using XML::Codec<Mesh>::write;

  // Geometries first, then vertices; floats with six decimals. False, with
  // "Failed to write mesh %s: %s" logged, when the writer throws.
  [[nodiscard]] bool write(Stream& stream, const Mesh& mesh) override;

protected:
  void clear() override;
  void begin(const std::string& name) override;
  Mesh* finish(const std::string& name) override;
  bool onBeginElement(const std::string& name) override;
  bool onEndElement(const std::string& name) override;

private:
  static constexpr std::size_t NONE = std::size_t(-1);

  // Indices rather than pointers: the vectors grow while items are open.
  Ptr<Mesh> mesh;
  std::string meshName;
  std::size_t geometry = NONE;
  std::size_t triangle = NONE;  // within the geometry triangleGeometry
  std::size_t triangleGeometry = NONE;
  std::size_t vertex = NONE;
};

}  // namespace kesh
