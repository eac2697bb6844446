/*
 * Draws one textured quad over the viewport. The constructor decides once whether the matrices can
 * stay as they are; draw and the destructor follow that decision, which keeps the renderer's begin
 * and end paired.
 */
#include <tovel/show/CanvasQuad.h>

#include <tovel/GL/Context.h>
#include <tovel/GL/Renderer.h>
#include <tovel/GL/StateCacheCalls.h>

namespace tovel::show {

namespace counted = GL::counted;

CanvasQuad::CanvasQuad(GL::Renderer& renderer) : renderer(renderer) {
  GL::Context* context = GL::Context::get();
  identity = context && context->getStateCache().areMatricesIdentity();
  if (!identity)
    renderer.begin(kesh::Vector2(1.f, 1.f));
}

CanvasQuad::~CanvasQuad() {
  if (!identity)
    renderer.end();
}

void CanvasQuad::draw() const {
  // The upper edge is 1 in both coordinate systems; just the lower one differs.
  const float low = identity ? -1.f : 0.f;
  counted::begin(GL_QUADS);
  counted::textureCoordinate(1.f, 1.f);
  counted::vertex(1.f, 1.f);
  counted::textureCoordinate(0.f, 1.f);
  counted::vertex(low, 1.f);
  counted::textureCoordinate(0.f, 0.f);
  counted::vertex(low, low);
  counted::textureCoordinate(1.f, 0.f);
  counted::vertex(1.f, low);
  counted::end();
}

}  // namespace tovel::show
