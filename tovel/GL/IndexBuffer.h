#pragma once

#include <kesh/Block.h>
#include <kesh/Managed.h>

#include <cstdint>
#include <string>

namespace tovel::GL {

// A named array of 32-bit unsigned vertex indices, in a GL buffer object
// when the context has them and in client memory otherwise, behind the
// same lock and unlock as VertexBuffer. Owned by its user and destroyed
// before the context.
class IndexBuffer : public kesh::Managed<IndexBuffer> {
public:
  // GL element types of indices (GL_UNSIGNED_BYTE, _SHORT, _INT).
  static constexpr std::uint32_t UNSIGNED_BYTE = 0x1401;
  static constexpr std::uint32_t UNSIGNED_SHORT = 0x1403;
  static constexpr std::uint32_t UNSIGNED_INT = 0x1405;

  // Room for count indices. Null, with the reason logged, without a
  // context ("Cannot create index buffer without OpenGL context"), when GL
  // refuses the buffer object ("Error during vertex buffer object
  // creation: %s") or when the memory cannot be had.
  [[nodiscard]] static IndexBuffer* createInstance(unsigned count, const std::string& name = std::string());
  ~IndexBuffer() override;

  // As VertexBuffer::lock and unlock, with "index" in the messages.
  void* lock();
  void unlock();

  // Bytes of one index of the given type: 1, 2 or 4.
  static unsigned getTypeSize(std::uint32_t type);

  bool isLocked() const { return locked; }
  // Always UNSIGNED_INT.
  std::uint32_t getType() const { return type; }
  // Always GL_STATIC_DRAW.
  std::uint32_t getUsage() const { return usage; }
  unsigned getBufferName() const { return bufferName; }
  unsigned getCount() const { return count; }
  // Where the indices start for glDrawElements once getBufferName() is
  // bound as the element array buffer: null, the start of a buffer
  // object, or the client memory.
  const void* getArrayBase() const { return bufferName ? nullptr : data.getData(); }

private:
  explicit IndexBuffer(const std::string& name);
  [[nodiscard]] bool init(unsigned count);

  bool locked = false;
  std::uint32_t type = UNSIGNED_INT;
  std::uint32_t usage = 0x88E4;
  unsigned bufferName = 0;
  unsigned count = 0;
  kesh::Block data;
};

// A run of consecutive indices in an index buffer (not owned). The empty
// range has no buffer.
class IndexBufferRange {
public:
  // Throws Exception "Invalid index buffer range" when the run does not
  // fit in the buffer, or without a buffer but with a start or count.
  IndexBufferRange(IndexBuffer* buffer = nullptr, unsigned start = 0, unsigned count = 0);

  // Locks the buffer and returns its start-th index; unlock through the
  // buffer. Null with "Cannot lock empty index buffer range" logged for a
  // range without buffer or indices, null when the buffer will not lock.
  void* lock() const;

  IndexBuffer* getBuffer() const { return buffer; }
  unsigned getStart() const { return start; }
  unsigned getCount() const { return count; }

private:
  IndexBuffer* buffer;
  unsigned start;
  unsigned count;
};

}  // namespace tovel::GL
