/*
 * Draws a frame's list of indexed draws through the fixed-function matrix stacks and client
 * arrays. Callers fill operations through createOperation and set the camera, then render walks
 * the list in order, and removeOperations empties it for the next frame. For each operation that
 * passes the checks, render loads the matrix, binds the buffers, lets setArrays describe the
 * vertex layout and then draws once per pass. Drawing leaves the list untouched, so the same queue
 * can be rendered again while its buffers and techniques live.
 */
#include <tovel/render/RenderQueue.h>

#include <tovel/GL/Context.h>
#include <tovel/GL/StateCache.h>
#include <tovel/GL/IndexBuffer.h>
#include <tovel/GL/RenderPass.h>
#include <tovel/GL/VertexBuffer.h>
#include <tovel/render/Technique.h>

#include <kesh/Log.h>

#include <GL/glew.h>

#include <cstddef>
#include <cstdint>

namespace tovel::render {

namespace {

// Steps in bytes, so a caller with an element position multiplies it by the element size first.
const char* offsetBy(const void* base, std::size_t offset) {
  return static_cast<const char*>(base) + offset;
}

// Points the fixed-function arrays at the buffer's components, and turns
// off those it has none for: another owner's arrays may be set up
// (StateCache::claimClientArrays). The caller has saved the client array
// state and bound the buffer (0 for client memory).
void setArrays(const GL::VertexBuffer& buffer) {
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  // Texture coordinate calls act on the selected client unit, so unit 0 is picked before its array
  // is turned off.
  if (GLEW_ARB_multitexture)
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  const GL::VertexFormat& format = buffer.getFormat();
  // The stride spans a whole vertex because the components are interleaved: three position, three
  // normal and two texture floats packed together give stride 32 and offsets 0, 12 and 24.
  const GLsizei stride = GLsizei(format.getSize());
  const void* base = buffer.getArrayBase();
  bool textureSet = false;
  for (unsigned i = 0; i < format.getComponentCount(); i++) {
    const GL::VertexComponent& c = format.getComponent(i);
    const char* pointer = offsetBy(base, c.offset);
    switch (c.kind) {
    case GL::VertexComponent::POSITION:
      glEnableClientState(GL_VERTEX_ARRAY);
      glVertexPointer(GLint(c.count), c.type, stride, pointer);
      break;
    case GL::VertexComponent::NORMAL:
      // GL takes exactly three; VertexFormat allows other counts.
      if (c.count == 3) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(c.type, stride, pointer);
      }
      break;
    case GL::VertexComponent::COLOR:
      // glColorPointer takes three or four components; with fewer the array stays off.
      if (c.count >= 3) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(GLint(c.count), c.type, stride, pointer);
      }
      break;
    case GL::VertexComponent::TEXCOORD:
      // The first set feeds unit 0; further sets are for programs.
      if (!textureSet) {
        textureSet = true;
        if (GLEW_ARB_multitexture)
          glClientActiveTextureARB(GL_TEXTURE0_ARB);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(GLint(c.count), c.type, stride, pointer);
      }
      break;
    default:
      break;
    }
  }
}

}  // namespace

RenderOperation& RenderQueue::createOperation() {
  return operations.emplace_back();
}

void RenderQueue::removeOperations() {
  operations.clear();
}

void RenderQueue::setCamera(const kesh::Matrix4& newProjection, const kesh::Matrix4& newView) {
  projection = newProjection;
  view = newView;
}

void RenderQueue::render() const {
  if (!GL::Context::get()) {
    kesh::Log::error("Cannot render queue without OpenGL context");
    return;
  }
  if (operations.empty())
    return;

  GL::Context::get()->getStateCache().enterMatrices();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadMatrixf(projection.m);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  // Mesh normals are sums of face normals and transforms may scale.
  glEnable(GL_NORMALIZE);
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);

  const bool bufferObjects = GL::Context::hasBufferObjects();
  for (const RenderOperation& op : operations) {
    if (!op.vertexBuffer || !op.indexBuffer || !op.technique) {
      kesh::Log::error("Cannot render operation without buffers or technique");
      continue;
    }
    // Subtracting instead of adding start and count keeps large values from wrapping. With 36
    // indices, start 30 leaves 6, so count 6 passes and 7 is refused; the first test keeps the
    // subtraction from going below zero.
    if (op.start > op.indexBuffer->getCount() || op.count > op.indexBuffer->getCount() - op.start) {
      kesh::Log::error("Render operation range passes the end of its index buffer");
      continue;
    }
    if (op.vertexBuffer->isLocked() || op.indexBuffer->isLocked()) {
      kesh::Log::error("Cannot render operation with locked buffers");
      continue;
    }
    if (op.count == 0)
      continue;

    // Loaded, not multiplied, so no operation inherits the transform of the one before.
    glLoadMatrixf((view * op.transform).m);
    // The pointer calls in setArrays record the buffer bound at that moment, so binding comes
    // first.
    if (bufferObjects)
      glBindBufferARB(GL_ARRAY_BUFFER_ARB, op.vertexBuffer->getBufferName());
    setArrays(*op.vertexBuffer);
    if (bufferObjects)
      glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, op.indexBuffer->getBufferName());
    // Indices are four bytes each: start 30 begins at byte 120.
    const char* indices = offsetBy(op.indexBuffer->getArrayBase(), std::size_t(op.start) * 4u);

    // Arrays and indices stay set up across the passes; just the pass state changes between draws.
    for (GL::RenderPass& pass : op.technique->getPasses()) {
      pass.apply();
      glDrawElements(op.renderMode, GLsizei(op.count), GL_UNSIGNED_INT, indices);
    }
  }

  glPopClientAttrib();
  glDisable(GL_NORMALIZE);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  // Ends in model-view mode, whichever mode was current before.
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  GL::Context::get()->getStateCache().leaveMatrices();
}

}  // namespace tovel::render
