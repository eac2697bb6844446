#pragma once

#include <tovel/GL/VertexFormat.h>

#include <kesh/Block.h>
#include <kesh/Managed.h>

#include <cstdint>
#include <string>

namespace tovel::GL {

// A named array of vertices of one format. It lives in a GL buffer object
// when the context has them and in client memory otherwise; lock() hands
// out a pointer to the vertices either way, so callers never need to know
// which. Owned by its user (normally through a Ptr) and destroyed before
// the context.
class VertexBuffer : public kesh::Managed<VertexBuffer> {
public:
  // The GL usage hint the system asks for (GL_STATIC_DRAW).
  static constexpr std::uint32_t STATIC_DRAW = 0x88E4;

  // Room for count vertices of the format. Null, with the reason logged,
  // without a context ("Cannot create vertex buffer without OpenGL
  // context"), when GL refuses the buffer object ("Error during vertex
  // buffer object creation: %s") or when the memory cannot be had. A name
  // held by a live buffer throws Exception "Duplicate name for managed
  // object"; an empty name gets an automatic one.
  [[nodiscard]] static VertexBuffer* createInstance(unsigned count, const VertexFormat& format,
                                      std::uint32_t usage, const std::string& name = std::string());
  ~VertexBuffer() override;

  // The vertices for reading and writing until unlock(): count times the
  // format's size bytes. Null with an error logged when already locked,
  // when the buffer holds no bytes, without a context for a buffer object,
  // or when the buffer object cannot be mapped. Client memory is the same
  // pointer on every lock.
  void* lock();
  // Hands the vertices back to GL. Warns when not locked or when GL says
  // the data was lost while mapped.
  void unlock();

  bool isLocked() const { return locked; }
  const VertexFormat& getFormat() const { return format; }
  // The GL buffer object, 0 when the vertices are in client memory.
  unsigned getBufferName() const { return bufferName; }
  unsigned getCount() const { return count; }
  std::uint32_t getUsage() const { return usage; }
  // Where the vertices start for the GL array pointers (add a component's
  // offset) once getBufferName() is bound as the array buffer: null, the
  // start of a buffer object, or the client memory.
  const void* getArrayBase() const { return bufferName ? nullptr : data.getData(); }

private:
  explicit VertexBuffer(const std::string& name);
  [[nodiscard]] bool init(unsigned count, const VertexFormat& format, std::uint32_t usage);

  bool locked = false;
  VertexFormat format;
  unsigned bufferName = 0;
  unsigned count = 0;
  std::uint32_t usage = STATIC_DRAW;
  kesh::Block data;
};

}  // namespace tovel::GL
