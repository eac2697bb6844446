#pragma once

#include <tovel/GL/IndexBuffer.h>
#include <tovel/GL/VertexBuffer.h>
#include <tovel/render/Renderable.h>
#include <tovel/render/Style.h>

#include <kesh/Mesh.h>
#include <kesh/Model.h>
#include <kesh/Ptr.h>
#include <kesh/Ref.h>
#include <kesh/Reloadable.h>
#include <kesh/Resource.h>
#include <kesh/Sphere.h>

#include <string>
#include <vector>

namespace tovel::render {

// The drawable form of a base mesh: its vertices in one vertex buffer
// ("3fv3fn2ft", copied byte for byte), its triangles in one index buffer
// geometry after geometry, and each geometry bound to the render style
// named by its shader name. Named and counted; needs a context to be made
// and must be released before the context goes.
//
// The count comes first among the bases, as for every counted resource.
//
// A mesh made from a base mesh read from a file takes that file as its
// path and reloads in place when it changes: new buffers and geometries in
// the same object; a file that cannot be read or drawn keeps the old ones.
class Mesh : public kesh::RefObject<Mesh>,
             public kesh::DerivedResource<Mesh, kesh::Mesh>,
             public Renderable,
             public kesh::Reloadable {
public:
  struct Geometry {
    // This geometry's triangles in the mesh's index buffer.
    GL::IndexBufferRange range;
    // Always GL_TRIANGLES.
    unsigned renderMode = 4;
    kesh::Ref<Style> style;
  };

  ~Mesh() override;
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  // A mesh named name (empty: an automatic name) from the base mesh; the
  // caller owns it (wrap it in a Ref). Null when the buffers cannot be
  // made or filled (the buffers log why) or a geometry's style can be
  // neither found nor loaded ("Cannot find render style %s for mesh %s").
  // A geometry without triangles cannot be filled either. A name held by
  // a live mesh throws Exception "Duplicate name for managed object".
  [[nodiscard]] static Mesh* createInstance(const kesh::Mesh& base, const std::string& name = std::string());

  // A mesh drawing an imported model: its mesh, each geometry with a new
  // style made from its material (Style::createInstance), which the mesh
  // holds. A model read from a file gives the mesh that file as its path;
  // when the file changes the mesh reads it again as a model and takes in
  // the new geometry and materials (a file that cannot be read keeps the
  // old ones). Null as for a base mesh.
  [[nodiscard]] static Mesh* createInstance(const kesh::Model& model, const std::string& name = std::string());

  // Adds one operation per geometry, in order. A style without a usable
  // technique logs "Render style %s has no active technique" and stops
  // the queueing for this call.
  void enqueue(RenderQueue& queue, const kesh::Transform3& transform) override;

  // Between frames only: the render queue points at the buffers while it
  // draws.
  Result reload(const kesh::Path& path) override;

  const std::vector<kesh::Ptr<Geometry>>& getGeometries() const { return geometries; }
  GL::VertexBuffer* getVertexBuffer() const { return vertexBuffer.get(); }
  GL::IndexBuffer* getIndexBuffer() const { return indexBuffer.get(); }
  const kesh::Sphere& getBounds() const { return bounds; }

private:
  explicit Mesh(const std::string& name);
  // Geometry i draws with styles[i] when styles are given, otherwise with
  // the style its shader name names.
  [[nodiscard]] bool init(const kesh::Mesh& base, const std::vector<kesh::Ref<Style>>* styles = nullptr);
  [[nodiscard]] bool init(const kesh::Model& model);

  std::vector<kesh::Ptr<Geometry>> geometries;
  kesh::Ptr<GL::VertexBuffer> vertexBuffer;
  kesh::Ptr<GL::IndexBuffer> indexBuffer;
  kesh::Sphere bounds{kesh::Vector3(0.f, 0.f, 0.f), 0.5f};
  // Made from a model: a reload reads the file as a model.
  bool imported = false;
};

}  // namespace tovel::render
