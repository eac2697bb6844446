/*
 * Turns a base mesh or an imported model into buffers and geometries that can be drawn, and queues
 * one draw per geometry. Both ways of making a mesh end in the same init(), which a model reaches
 * after its materials have become styles. A reload runs the same steps on a second mesh and swaps
 * the result in, so holders of this object keep their pointer. Geometries refer to the index
 * buffer without owning it, which fixes the order in which things are released.
 */
#include <tovel/render/Mesh.h>

#include <tovel/GL/VertexFormat.h>
#include <tovel/render/RenderQueue.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace tovel::render {

Mesh::Mesh(const std::string& name) : kesh::DerivedResource<Mesh, kesh::Mesh>(name) {}

// Left to themselves, the members would be destroyed in reverse order of declaration, the index
// buffer before the geometries whose ranges point into it.
Mesh::~Mesh() {
  // Geometries first: their ranges point into the index buffer.
  geometries.clear();
  indexBuffer.reset();
  vertexBuffer.reset();
}

Mesh* Mesh::createInstance(const kesh::Mesh& base, const std::string& name) {
  kesh::Ptr<Mesh> mesh(new Mesh(name));
  if (!mesh->init(base))
    return nullptr;
  // Only a mesh that was built in full takes the path and watches it; on failure the Ptr deletes
  // the half-made one.
  if (!base.getPath().isEmpty()) {
    mesh->setPath(base.getPath());
    mesh->watchFile(base.getPath());
  }
  return mesh.release();
}

Mesh* Mesh::createInstance(const kesh::Model& model, const std::string& name) {
  kesh::Ptr<Mesh> mesh(new Mesh(name));
  mesh->imported = true;
  if (!mesh->init(model))
    return nullptr;
  if (!model.getPath().isEmpty()) {
    mesh->setPath(model.getPath());
    mesh->watchFile(model.getPath());
  }
  return mesh.release();
}

kesh::Reloadable::Result Mesh::reload(const kesh::Path& path) {
  // Built apart, under an automatic name, and taken in whole.
  kesh::Ptr<Mesh> fresh(new Mesh(std::string()));
  if (imported) {
    kesh::Ptr<kesh::Model> model(kesh::Resource<kesh::Model>::readFile(path));
    if (!model || !fresh->init(*model))
      return FAILED;
  } else {
    kesh::Ptr<kesh::Mesh> base(kesh::Resource<kesh::Mesh>::readFile(path));
    if (!base || !fresh->init(*base))
      return FAILED;
  }
  // The swaps come after every step that can report failure. The old geometries and buffers leave
  // with fresh, whose destructor releases them in the right order; name, path and file watch stay
  // with this object.
  geometries.swap(fresh->geometries);
  std::swap(indexBuffer, fresh->indexBuffer);
  std::swap(vertexBuffer, fresh->vertexBuffer);
  std::swap(bounds, fresh->bounds);
  return RELOADED;
}

bool Mesh::init(const kesh::Model& model) {
  std::vector<kesh::Ref<Style>> styles;
  for (std::uint32_t material : model.geometryMaterials) {
    if (material >= model.materials.size())
      throw kesh::Exception("Model geometry has no material");
    styles.emplace_back(Style::createInstance(model.materials[material]));
  }
  // There must be exactly one style per geometry, because the init() called below picks them by
  // position.
  if (!model.mesh || styles.size() != model.mesh->geometries.size())
    throw kesh::Exception("Model geometry has no material");
  return init(*model.mesh, &styles);
}

bool Mesh::init(const kesh::Mesh& base, const std::vector<kesh::Ref<Style>>* styles) {
  // Summed in 64 bits so that the check below sees the true total: 1431655765 triangles give
  // 4294967295 indices, which just fits, and one more triangle is refused.
  std::uint64_t indexCount = 0;
  for (const kesh::MeshGeometry& geometry : base.geometries)
    indexCount += 3 * std::uint64_t(geometry.triangles.size());
  if (indexCount > UINT32_MAX || base.vertices.size() > UINT32_MAX) {
    kesh::Log::error("Mesh %s is too large to draw", base.getName().c_str());
    return false;
  }

  // Drawing an index past the vertices would read outside the buffer.
  std::uint32_t invalid;
  if (base.findInvalidIndex(invalid)) {
    kesh::Log::error("Mesh %s has triangle index %u but only %u vertices", base.getName().c_str(),
                     invalid, unsigned(base.vertices.size()));
    return false;
  }

  GL::VertexFormat format;
  if (!format.parse("3fv3fn2ft"))
    return false;

  vertexBuffer = GL::VertexBuffer::createInstance(unsigned(base.vertices.size()), format,
                                                  GL::VertexBuffer::STATIC_DRAW);
  if (!vertexBuffer)
    return false;
  void* vertices = vertexBuffer->lock();
  if (!vertices)
    return false;
  // The base vertex layout is the format's, byte for byte.
  std::memcpy(vertices, base.vertices.data(), base.vertices.size() * sizeof(kesh::MeshVertex));
  vertexBuffer->unlock();

  indexBuffer = GL::IndexBuffer::createInstance(unsigned(indexCount));
  if (!indexBuffer)
    return false;

  // Geometries lie end to end in the index buffer: with 2 and 5 triangles, the first gets start 0
  // and count 6, the second start 6 and count 15.
  unsigned start = 0;
  for (const kesh::MeshGeometry& source : base.geometries) {
    Geometry& geometry = *geometries.emplace_back(new Geometry);
    // The new geometry is already in the list, so its index is the size less one.
    geometry.style = styles ? (*styles)[geometries.size() - 1].get() : Style::load(source.shaderName);
    if (!geometry.style) {
      kesh::Log::error("Cannot find render style %s for mesh %s", source.shaderName.c_str(),
                       getName().c_str());
      return false;
    }
    const unsigned count = unsigned(3 * source.triangles.size());
    geometry.renderMode = 4;
    geometry.range = GL::IndexBufferRange(indexBuffer.get(), start, count);
    auto* indices = static_cast<std::uint32_t*>(geometry.range.lock());
    if (!indices)
      return false;
    for (const kesh::MeshTriangle& triangle : source.triangles) {
      *indices++ = triangle.indices[0];
      *indices++ = triangle.indices[1];
      *indices++ = triangle.indices[2];
    }
    indexBuffer->unlock();
    start += count;
  }

  base.getBounds(bounds);
  return true;
}

void Mesh::enqueue(RenderQueue& queue, const kesh::Transform3& transform) {
  for (const kesh::Ptr<Geometry>& geometry : geometries) {
    Style& style = *geometry->style;
    // The choice is made on first use and again after a style reload, which clears it.
    if (!style.getActiveTechnique() && !style.selectActiveTechnique()) {
      // Operations already queued for earlier geometries stay in the queue.
      kesh::Log::error("Render style %s has no active technique", style.getName().c_str());
      return;
    }
    RenderOperation& op = queue.createOperation();
    op.vertexBuffer = vertexBuffer.get();
    op.indexBuffer = geometry->range.getBuffer();
    op.start = geometry->range.getStart();
    op.count = geometry->range.getCount();
    op.technique = style.getActiveTechnique();
    op.renderMode = geometry->renderMode;
    op.transform = transform.toMatrix();
  }
}

}  // namespace tovel::render
