#pragma once

#include <kesh/Transform3.h>

namespace tovel::render {

class RenderQueue;

// Something that can be drawn: it adds its render operations to a queue,
// placed by a transform from its own space into world space.
class Renderable {
public:
  virtual ~Renderable() = default;
  virtual void enqueue(RenderQueue& queue, const kesh::Transform3& transform) = 0;
};

}  // namespace tovel::render
