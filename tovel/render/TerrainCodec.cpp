/*
 * Builds a Terrain from the terrain element of an XML document and writes one back as such an
 * element. While reading, begin() keeps the name, onBeginElement() has readTerrain() build the
 * terrain into a member, and finish() hands it out or returns null. The refused flag carries a
 * failure from the element to finish() until clear() resets it.
 */
#include <tovel/render/TerrainCodec.h>

#include <kesh/Exception.h>
#include <kesh/Image.h>
#include <kesh/Log.h>

namespace tovel::render {

TerrainCodec::TerrainCodec() : kesh::XML::Codec<Terrain>("XML terrain codec") {
  addSuffix("terrain");
}

void TerrainCodec::clear() {
  terrain.reset();
  terrainName.clear();
  refused = false;
}

void TerrainCodec::begin(const std::string& name) {
  terrainName = name;
}

Terrain* TerrainCodec::finish(const std::string& name) {
  // Tested before the missing terrain, which a refusal leaves too: otherwise a refused element
  // would also be logged as no element.
  if (refused)
    return nullptr;
  if (!terrain) {
    kesh::Log::error("No terrain element in file for terrain %s", name.c_str());
    return nullptr;
  }
  return terrain.release();
}

bool TerrainCodec::onBeginElement(const std::string& name) {
  if (name != "terrain" || refused)
    return true;
  // A second terrain element fails here as well, and the reset below then drops the first one, so
  // a document with two gives none.
  refused = !readTerrain();
  if (refused)
    terrain.reset();
  return true;
}

bool TerrainCodec::readTerrain() {
  if (terrain) {
    kesh::Log::error("Only one terrain per file allowed");
    return false;
  }
  if (readInteger("version") != 1) {
    kesh::Log::error("Terrain XML format version mismatch");
    return false;
  }
  const std::string heightmapName = readString("heightmap");
  kesh::Ref<kesh::Image> heightmap;
  {
    // Heights from a 16-bit file keep all their steps.
    const kesh::ImageFullDepth fullDepth;
    heightmap = kesh::Image::load(heightmapName);
  }
  if (!heightmap) {
    kesh::Log::error("Cannot find heightmap %s for terrain %s", heightmapName.c_str(),
                     terrainName.c_str());
    return false;
  }
  const kesh::Vector3 size(readFloat("x"), readFloat("y"), readFloat("z"));
  terrain = Terrain::createInstance(*heightmap, size, terrainName);
  return bool(terrain);
}

bool TerrainCodec::onEndElement(const std::string&) {
  return true;
}

bool TerrainCodec::write(kesh::Stream& stream, const Terrain& source) {
  try {
    setStream(&stream);
    beginElement("terrain");
    addAttribute("version", 1);
    addAttribute("heightmap", source.getHeightmapName());
    addAttributes(source.getSize());
    endElement();
    // The codec must not keep a pointer to the caller's stream after returning, so this path and
    // the handler both clear it.
    setStream(nullptr);
    return true;
  } catch (const kesh::Exception& e) {
    setStream(nullptr);
    kesh::Log::error("Failed to write terrain %s: %s", source.getName().c_str(), e.what());
    return false;
  }
}

}  // namespace tovel::render
