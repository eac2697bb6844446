/*
 * Builds a Mesh from XML element events and writes one back in the same shape. While reading, the
 * element callbacks fill a single mesh held by the codec, and the indices of the open geometry,
 * triangle and vertex decide where nested data goes. Finishing checks the triangle indices before
 * ownership passes to the caller, so a refused mesh stays with the codec until it is cleared.
 */
#include <kesh/MeshCodecXML.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>

namespace kesh {

MeshCodecXML::MeshCodecXML() : XML::Codec<Mesh>("XML mesh codec") {
  addSuffix("mesh");
}

// A refused read leaves its partial mesh here, and while that mesh lives its name stays taken.
void MeshCodecXML::clear() {
  mesh.reset();
  meshName.clear();
  geometry = triangle = triangleGeometry = vertex = NONE;
}

void MeshCodecXML::begin(const std::string& name) {
  meshName = name;
}

Mesh* MeshCodecXML::finish(const std::string& name) {
  if (!mesh) {
    Log::error("No mesh element in file for mesh %s", name.c_str());
    return nullptr;
  }
  // Checked once the whole file is in: vertices may follow the triangles.
  std::uint32_t index;
  if (mesh->findInvalidIndex(index)) {
    Log::error("Mesh %s has triangle index %u but only %u vertices", mesh->getName().c_str(), index,
               unsigned(mesh->vertices.size()));
    return nullptr;
  }
  return mesh.release();
}

bool MeshCodecXML::onBeginElement(const std::string& name) {
  if (name == "mesh") {
    if (mesh) {
      Log::error("Mesh file holds more than one mesh");
      return false;
    }
    // Tested before construction because the Mesh constructor throws for a name already in use.
    if (Mesh::find(meshName)) {
      Log::error("Mesh %s already exists", meshName.c_str());
      return false;
    }
    mesh = new Mesh(meshName);
    if (readInteger("version") != 1) {
      Log::error("Mesh XML format version mismatch");
      return false;
    }
    return true;
  }
  if (!mesh)
    return true;

  if (name == "vertex") {
    mesh->vertices.emplace_back();
    vertex = mesh->vertices.size() - 1;
    readVector3(mesh->vertices[vertex].position);
    return true;
  }
  if (name == "geometry") {
    mesh->geometries.emplace_back();
    geometry = mesh->geometries.size() - 1;
    mesh->geometries[geometry].shaderName = readString("shader");
    return true;
  }
  // An open vertex claims a normal before the triangle test below can; with neither open, the
  // normal is ignored.
  if (vertex != NONE) {
    if (name == "normal") {
      readVector3(mesh->vertices[vertex].normal);
      return true;
    }
    if (name == "texcoord") {
      readVector2(mesh->vertices[vertex].texcoord);
      return true;
    }
  }
  if (geometry != NONE && name == "triangle") {
    std::vector<MeshTriangle>& triangles = mesh->geometries[geometry].triangles;
    triangles.emplace_back();
    // Kept apart from geometry, which a geometry element nested in this triangle would change
    // before its normal arrives.
    triangleGeometry = geometry;
    triangle = triangles.size() - 1;
    MeshTriangle& t = triangles.back();
    // Negative numbers wrap to indices far past any vertex and are refused
    // by the index check at the end.
    t.indices[0] = std::uint32_t(readInteger("a"));
    t.indices[1] = std::uint32_t(readInteger("b"));
    t.indices[2] = std::uint32_t(readInteger("c"));
    return true;
  }
  if (triangle != NONE && name == "normal")
    readVector3(mesh->geometries[triangleGeometry].triangles[triangle].normal);
  return true;
}

// Resetting to NONE keeps a later stray element from being attached to an item that has already
// closed.
bool MeshCodecXML::onEndElement(const std::string& name) {
  if (name == "vertex")
    vertex = NONE;
  else if (name == "geometry")
    geometry = NONE;
  else if (name == "triangle")
    triangle = triangleGeometry = NONE;
  return true;
}

bool MeshCodecXML::write(Stream& stream, const Mesh& source) {
  try {
    setStream(&stream);
    beginElement("mesh");
    addAttribute("version", 1u);
    for (const MeshGeometry& g : source.geometries) {
      beginElement("geometry");
      addAttribute("shader", g.shaderName);
      for (const MeshTriangle& t : g.triangles) {
        beginElement("triangle");
        // Indices above 2147483647 come out negative and the cast on reading wraps them back:
        // 4294967295 is written as -1.
        addAttribute("a", int(t.indices[0]));
        addAttribute("b", int(t.indices[1]));
        addAttribute("c", int(t.indices[2]));
        beginElement("normal");
        addAttributes(t.normal);
        endElement();
        endElement();
      }
      endElement();
    }
    for (const MeshVertex& v : source.vertices) {
      beginElement("vertex");
      addAttributes(v.position);
      beginElement("normal");
      addAttributes(v.normal);
      endElement();
      beginElement("texcoord");
      addAttributes(v.texcoord);
      endElement();
      endElement();
    }
    endElement();
    // Detached here and in the handler below, so the codec does not keep pointing at the caller's
    // stream.
    setStream(nullptr);
    return true;
  } catch (const Exception& e) {
    setStream(nullptr);
    Log::error("Failed to write mesh %s: %s", source.getName().c_str(), e.what());
    return false;
  }
}

}  // namespace kesh
