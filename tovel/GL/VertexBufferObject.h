#pragma once

// The GL buffer-object work shared by VertexBuffer and IndexBuffer: each
// call binds the buffer with the client vertex-array state saved around
// it, so the caller's array bindings survive. Internal to the GL layer;
// the callers have checked for a context.

#include <cstdint>

namespace tovel::GL::BufferObject {

// GL_ARRAY_BUFFER and GL_ELEMENT_ARRAY_BUFFER.
constexpr std::uint32_t ARRAY = 0x8892;
constexpr std::uint32_t ELEMENT_ARRAY = 0x8893;

// Allocates bytes without initial data. False, with the warning "Error
// during vertex buffer object creation: %s" logged and nothing left
// behind, when GL reports an error.
[[nodiscard]] bool create(std::uint32_t target, std::uint64_t bytes, std::uint32_t usage, unsigned& name);
// Maps for reading and writing; null with mapError ("Unable to map ...
// buffer object: %s") logged.
void* map(std::uint32_t target, unsigned name, const char* mapError);
// False when GL says the contents were lost while mapped.
bool unmap(std::uint32_t target, unsigned name);
void destroy(unsigned name);

}  // namespace tovel::GL::BufferObject
