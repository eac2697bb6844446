#pragma once

#include <kesh/Matrix4.h>

#include <deque>

namespace tovel::GL {
class IndexBuffer;
class VertexBuffer;
}  // namespace tovel::GL

namespace tovel::render {

class Technique;

// One indexed draw: count indices from start in the index buffer, over
// the vertex buffer, with every pass of the technique, placed by the
// transform (object to world). The buffers and the technique are not
// owned: whoever queues the operation keeps them alive until the queue is
// drawn or emptied.
struct RenderOperation {
  GL::VertexBuffer* vertexBuffer = nullptr;
  GL::IndexBuffer* indexBuffer = nullptr;
  Technique* technique = nullptr;
  unsigned start = 0;
  unsigned count = 0;
  kesh::Matrix4 transform;
  // The GL primitive type; 4 is GL_TRIANGLES.
  unsigned renderMode = 4;
};

// The operations of one frame, drawn in the order they were added.
//
//   RenderQueue queue;
//   queue.setCamera(projection, view);
//   mesh->enqueue(queue, transform);
//   queue.render();
//   queue.removeOperations();
class RenderQueue {
public:
  // Appends an operation with an identity transform. The reference stays
  // valid until the operations are removed.
  RenderOperation& createOperation();
  unsigned getOperationCount() const { return unsigned(operations.size()); }
  RenderOperation& getOperation(unsigned index) { return operations[index]; }
  const RenderOperation& getOperation(unsigned index) const { return operations[index]; }
  void removeOperations();

  // The camera the operations are drawn through: projection (view to clip
  // space) and view (world to view space). Both start as identity.
  void setCamera(const kesh::Matrix4& projection, const kesh::Matrix4& view);
  const kesh::Matrix4& getProjection() const { return projection; }
  const kesh::Matrix4& getView() const { return view; }

  // Draws every operation: for each pass of its technique, applies the
  // pass and issues one indexed draw of the operation's range with the
  // model-view matrix view x transform. Buffers in buffer objects are
  // bound; buffers in client memory are drawn from there. The projection
  // and model-view matrices and the client array state are restored
  // afterwards; the last pass stays applied (as the state cache knows).
  // Operations without buffers or technique, or whose range passes the
  // index buffer's end, are skipped with an error logged. Logs "Cannot
  // render queue without OpenGL context" and draws nothing without one.
  void render() const;

private:
  std::deque<RenderOperation> operations;
  kesh::Matrix4 projection;
  kesh::Matrix4 view;
};

}  // namespace tovel::render
