/*
 * Keeps vertices either in a GL buffer object or in a client memory block. The choice is made
 * once, in init, and afterwards a non-zero bufferName is what tells the two apart in lock, unlock
 * and the destructor. A user creates the buffer, then brackets each access with lock and unlock,
 * which keep the locked flag.
 */
#include <tovel/GL/VertexBuffer.h>

#include <tovel/GL/Context.h>
#include <tovel/GL/VertexBufferObject.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>
#include <kesh/Ptr.h>

namespace tovel::GL {

VertexBuffer* VertexBuffer::createInstance(unsigned count, const VertexFormat& format,
                                           std::uint32_t usage, const std::string& name) {
  // The Ptr owns the buffer until release, so a failed init deletes it. The destructor copes with
  // that half-made state because bufferName is still 0.
  kesh::Ptr<VertexBuffer> buffer(new VertexBuffer(name));
  if (!buffer->init(count, format, usage))
    return nullptr;
  return buffer.release();
}

VertexBuffer::VertexBuffer(const std::string& name) : kesh::Managed<VertexBuffer>(name) {}

VertexBuffer::~VertexBuffer() {
  if (locked)
    kesh::Log::warning("Vertex buffer destroyed while locked");
  // Once the context is gone its buffer objects went with it.
  if (bufferName && Context::get())
    BufferObject::destroy(bufferName);
}

bool VertexBuffer::init(unsigned newCount, const VertexFormat& newFormat, std::uint32_t newUsage) {
  if (!Context::get()) {
    kesh::Log::error("Cannot create vertex buffer without OpenGL context");
    return false;
  }
  // Multiplied in 64 bits so that the limit check sees the true size: 200,000,000 vertices of 32
  // bytes are 6,400,000,000 bytes, which 32 bits would wrap to 2,105,032,704 and let through.
  const std::uint64_t bytes = std::uint64_t(newCount) * newFormat.getSize();
  if (bytes > UINT32_MAX) {
    kesh::Log::error("Vertex buffer of %u vertices of %u bytes is too large", newCount,
                     newFormat.getSize());
    return false;
  }
  if (Context::hasBufferObjects()) {
    if (!BufferObject::create(BufferObject::ARRAY, bytes, newUsage, bufferName))
      return false;
  } else {
    try {
      data.resize(std::uint32_t(bytes));
    } catch (const kesh::Exception& e) {
      kesh::Log::error("Cannot allocate vertex buffer: %s", e.what());
      return false;
    }
  }
  // Recorded only once the storage exists, so count and format describe memory that is really
  // there.
  format = newFormat;
  count = newCount;
  usage = newUsage;
  return true;
}

void* VertexBuffer::lock() {
  if (locked) {
    kesh::Log::error("Vertex buffer already locked");
    return nullptr;
  }
  // A count of 0 or a format without components passes init, so buffers with nothing to hand out
  // are turned away here.
  if (count == 0 || format.getSize() == 0) {
    kesh::Log::error("Cannot lock empty vertex buffer");
    return nullptr;
  }
  void* pointer;
  if (bufferName) {
    if (!Context::get()) {
      kesh::Log::error("Cannot lock vertex buffer without OpenGL context");
      return nullptr;
    }
    pointer = BufferObject::map(BufferObject::ARRAY, bufferName,
                                "Unable to map vertex buffer object: %s");
    if (!pointer)
      return nullptr;
  } else {
    pointer = data.getData();
  }
  locked = true;
  return pointer;
}

void VertexBuffer::unlock() {
  if (!locked) {
    kesh::Log::warning("Cannot unlock non-locked vertex buffer");
    return;
  }
  if (bufferName) {
    if (!Context::get()) {
      kesh::Log::error("Cannot unlock vertex buffer without OpenGL context");
      return;
    }
    if (!BufferObject::unmap(BufferObject::ARRAY, bufferName))
      kesh::Log::warning("Data for vertex buffer object was corrupted");
  }
  // Cleared even when GL reports the data lost, so that the caller can lock again and refill the
  // buffer.
  locked = false;
}

}  // namespace tovel::GL
