/*
 * Creates, maps, unmaps and deletes GL buffer objects. Apart from deletion, each operation binds
 * the buffer through a scoped Binding, so the caller's bindings come back on every way out. Create
 * and map first drain old GL errors so that the error they log is their own.
 */
#include <tovel/GL/VertexBufferObject.h>

#include <kesh/Log.h>

#include <GL/glew.h>
#include <GL/glu.h>

namespace tovel::GL::BufferObject {

static_assert(ARRAY == GL_ARRAY_BUFFER_ARB && ELEMENT_ARRAY == GL_ELEMENT_ARRAY_BUFFER_ARB);

namespace {

const char* errorText(GLenum error) {
  const GLubyte* text = gluErrorString(error);
  return text ? reinterpret_cast<const char*>(text) : "unknown error";
}

// Bounded: a context in a broken state may report errors forever.
void clearErrors() {
  for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; i++) {
  }
}

// Binds name to target for its lifetime with the client vertex-array
// state (which holds both buffer bindings) saved and restored.
struct Binding {
  Binding(std::uint32_t target, unsigned name) {
    // The push has to come before the bind, since it is the caller's binding that must be saved.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glBindBufferARB(target, name);
  }
  ~Binding() { glPopClientAttrib(); }
};

}  // namespace

bool create(std::uint32_t target, std::uint64_t bytes, std::uint32_t usage, unsigned& name) {
  clearErrors();
  GLuint created = 0;
  glGenBuffersARB(1, &created);
  {
    // The inner scope restores the caller's bindings before the error is read, so one glGetError
    // check covers generating, binding, allocating and restoring.
    Binding binding(target, created);
    glBufferDataARB(target, GLsizeiptrARB(bytes), nullptr, usage);
  }
  GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    kesh::Log::warning("Error during vertex buffer object creation: %s", errorText(error));
    glDeleteBuffersARB(1, &created);
    return false;
  }
  // Written only on success, so after a failure the caller's name keeps its old value.
  name = created;
  return true;
}

void* map(std::uint32_t target, unsigned name, const char* mapError) {
  clearErrors();
  void* pointer;
  {
    Binding binding(target, name);
    pointer = glMapBufferARB(target, GL_READ_WRITE_ARB);
  }
  if (!pointer)
    kesh::Log::error(mapError, errorText(glGetError()));
  return pointer;
}

bool unmap(std::uint32_t target, unsigned name) {
  Binding binding(target, name);
  // The result is computed before the destructor of binding runs, so the unmap still acts on this
  // buffer.
  return glUnmapBufferARB(target) == GL_TRUE;
}

void destroy(unsigned name) {
  GLuint buffer = name;
  glDeleteBuffersARB(1, &buffer);
}

}  // namespace tovel::GL::BufferObject
