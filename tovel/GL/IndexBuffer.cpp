/*
 * Creates the storage for an index buffer, hands it out for writing, and checks the ranges that
 * refer to part of it. Whether bufferName is non-zero decides everywhere between the GL buffer
 * object and the client memory in data. A caller locks, writes through the pointer and unlocks
 * before locking again; a range only adds an offset to the lock of its whole buffer.
 */
#include <tovel/GL/IndexBuffer.h>

#include <tovel/GL/Context.h>
#include <tovel/GL/VertexBufferObject.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>
#include <kesh/Ptr.h>

namespace tovel::GL {

IndexBuffer* IndexBuffer::createInstance(unsigned count, const std::string& name) {
  // The Ptr owns the buffer until init() succeeds, so a failed init() deletes it on return;
  // release() then passes ownership to the caller.
  kesh::Ptr<IndexBuffer> buffer(new IndexBuffer(name));
  if (!buffer->init(count))
    return nullptr;
  return buffer.release();
}

IndexBuffer::IndexBuffer(const std::string& name) : kesh::Managed<IndexBuffer>(name) {}

IndexBuffer::~IndexBuffer() {
  if (locked)
    kesh::Log::warning("Index buffer destroyed while locked");
  // Once the context is gone its buffer objects went with it.
  if (bufferName && Context::get())
    BufferObject::destroy(bufferName);
}

unsigned IndexBuffer::getTypeSize(std::uint32_t indexType) {
  switch (indexType) {
    case UNSIGNED_BYTE: return 1;
    case UNSIGNED_SHORT: return 2;
    default: return 4;
  }
}

bool IndexBuffer::init(unsigned newCount) {
  if (!Context::get()) {
    kesh::Log::error("Cannot create index buffer without OpenGL context");
    return false;
  }
  // Computed in 64 bits because 1073741824 indices of 4 bytes make 4294967296, which would wrap to
  // 0 in 32 bits and pass the check below.
  const std::uint64_t bytes = std::uint64_t(newCount) * getTypeSize(type);
  if (bytes > UINT32_MAX) {
    kesh::Log::error("Index buffer of %u indices is too large", newCount);
    return false;
  }
  if (Context::hasBufferObjects()) {
    if (!BufferObject::create(BufferObject::ELEMENT_ARRAY, bytes, usage, bufferName))
      return false;
  } else {
    try {
      data.resize(std::uint32_t(bytes));
    } catch (const kesh::Exception& e) {
      kesh::Log::error("Cannot allocate index buffer: %s", e.what());
      return false;
    }
  }
  // Set only once the storage exists, so lock() refuses a buffer whose init() failed.
  count = newCount;
  return true;
}

void* IndexBuffer::lock() {
  if (locked) {
    kesh::Log::error("Index buffer already locked");
    return nullptr;
  }
  if (count == 0) {
    kesh::Log::error("Cannot lock empty index buffer");
    return nullptr;
  }
  void* pointer;
  if (bufferName) {
    if (!Context::get()) {
      kesh::Log::error("Cannot lock index buffer without OpenGL context");
      return nullptr;
    }
    pointer = BufferObject::map(BufferObject::ELEMENT_ARRAY, bufferName,
                                "Unable to map index buffer object: %s");
    if (!pointer)
      return nullptr;
  } else {
    pointer = data.getData();
  }
  // Reached only with a pointer in hand, so a failed map leaves the buffer unlocked and lock() can
  // be tried again.
  locked = true;
  return pointer;
}

void IndexBuffer::unlock() {
  if (!locked) {
    kesh::Log::warning("Cannot unlock non-locked index buffer");
    return;
  }
  if (bufferName) {
    if (!Context::get()) {
      kesh::Log::error("Cannot unlock index buffer without OpenGL context");
      return;
    }
    // A failed unmap is only logged; the buffer still counts as unlocked and can be locked and
    // filled again.
    if (!BufferObject::unmap(BufferObject::ELEMENT_ARRAY, bufferName))
      kesh::Log::warning("Data for index buffer object was corrupted");
  }
  locked = false;
}

IndexBufferRange::IndexBufferRange(IndexBuffer* buffer, unsigned start, unsigned count)
    : buffer(buffer), start(start), count(count) {
  // The sum is 64-bit so that a huge start cannot wrap past the check. With 100 indices, start 90
  // and count 10 fit, count 11 does not.
  if (buffer ? buffer->getCount() < std::uint64_t(start) + count : (start || count))
    throw kesh::Exception("Invalid index buffer range");
}

void* IndexBufferRange::lock() const {
  if (!buffer || count == 0) {
    kesh::Log::error("Cannot lock empty index buffer range");
    return nullptr;
  }
  auto* first = static_cast<std::uint8_t*>(buffer->lock());
  if (!first)
    return nullptr;
  // The offset is in bytes: start 6 with 4-byte indices gives 24. The whole buffer is locked, so
  // two ranges of one buffer cannot be locked at once.
  return first + std::size_t(start) * IndexBuffer::getTypeSize(buffer->getType());
}

}  // namespace tovel::GL
