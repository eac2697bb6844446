#pragma once

#include <tovel/render/Terrain.h>

#include <kesh/Ptr.h>
#include <kesh/Resource.h>
#include <kesh/XML/Codec.h>

#include <string>

namespace tovel::render {

// Reads and writes terrain descriptions as XML, suffix "terrain":
//
//   <terrain version="1" heightmap="hills" x="100" y="8" z="100"/>
//
// The heightmap is an image found or loaded by name (a file with 16-bit
// samples is loaded at full depth, kesh::ImageFullDepth); x, y and z are
// the terrain's size (y the height of a white pixel). Elements of other
// names are ignored. Reading makes the terrain's render mesh, so it needs
// a context. A refused terrain logs its reason as the only error: the
// rest of the document is parsed and ignored rather than aborted, so no
// "Failed to parse XML" follows a refusal that was not about the XML.
class TerrainCodec : public kesh::XML::Codec<Terrain> {
public:
  TerrainCodec();

  using kesh::XML::Codec<Terrain>::write;

  // The version, the heightmap's name and the size, so that what is
  // written reads back. False, with "Failed to write terrain %s: %s"
  // logged, when the writer throws.
  [[nodiscard]] bool write(kesh::Stream& stream, const Terrain& terrain) override;

protected:
  void clear() override;
  void begin(const std::string& name) override;
  Terrain* finish(const std::string& name) override;
  bool onBeginElement(const std::string& name) override;
  bool onEndElement(const std::string& name) override;

private:
  // The terrain element's work; false after logging why it is refused.
  bool readTerrain();

  kesh::Ptr<Terrain> terrain;
  std::string terrainName;
  // A terrain element was refused: the document gives no terrain.
  bool refused = false;
};

}  // namespace tovel::render
