#pragma once

#include <tovel/video/Yuv420.h>

#include <kesh/Ptr.h>
#include <kesh/Ref.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovel::GL {
class FramebufferCanvas;
class RenderPass;
class ShaderProgram;
class Texture;
}  // namespace tovel::GL

namespace tovel::video {

// Turns the picture a framebuffer canvas holds into yuv420p on the GPU and
// reads it back without waiting for it: the encoder then gets half the
// bytes of RGBA, already converted, and the CPU draws the next frame while
// the driver finishes this one.
//
// The picture is width × height Y bytes, then (width / 2) × (height / 2)
// Cb and as many Cr bytes, each plane top row first (the canvas's row 0 is
// its bottom, as GL draws it). The bytes are exactly those
// convertToYuv420 (Yuv420.h) gives for the same picture, on any driver:
// the shader computes them in the same integers.
//
// Read-backs go into a ring of pixel buffer objects: convert() starts one
// and returns at once (on Mesa's software rasterizer, which has finished
// the frame by then anyway and fills a pixel buffer through a shader pass
// of its own, the ring is of plain memory and filled at once); the oldest is taken with map() and given back with
// unmap(), in the order they were started, so pictures stay in order. The
// GL objects (a copy of the frame, a target of width / 4 × 3 height / 2
// texels holding the planes' bytes in order, its programs and the buffers)
// are made once by
// create() and live as long as the converter, which needs the context
// current from create() until it is destroyed.
class YuvConverter {
public:
  using Matrix = YuvMatrix;
  // Where read-backs go: chosen for the driver (AUTOMATIC, as described
  // above), or either way whatever the driver.
  enum class ReadBack { AUTOMATIC, PIXEL_BUFFERS, MEMORY };

  // Null when the context cannot do it (OpenGL 3.1 and GLSL 1.50 for
  // buffer textures and integer fetches), or for a width that is not a
  // multiple of 4 or an odd height: the caller then converts on the CPU.
  // The reason is logged as a warning. Borrows `source`, which must
  // outlive the converter; binds a buffer texture on the unit past the
  // fixed-function ones (Limits::textureUnits) for its whole life.
  [[nodiscard]] static kesh::Ptr<YuvConverter> create(GL::FramebufferCanvas& source, Matrix matrix,
                                                      ReadBack readBack = ReadBack::AUTOMATIC);
  ~YuvConverter();
  YuvConverter(const YuvConverter&) = delete;
  YuvConverter& operator=(const YuvConverter&) = delete;

  // The ring's length: convert() throws "No pixel buffer free for the
  // read-back" when this many are pending, none taken.
  static constexpr std::size_t kBuffers = 3;

  // Converts what the source holds now and starts reading it back. Call it
  // outside any canvas; it leaves none current and the window's
  // framebuffer bound.
  void convert();
  std::size_t getPending() const { return pending; }
  // The oldest pending picture's bytes (getPictureSize() of them), waiting
  // for the driver if it is not done; null, with the error logged, when
  // the buffer cannot be mapped. Throws "No picture pending" when none is.
  const std::uint8_t* map();
  // Gives the mapped picture's buffer back to the ring. False when its
  // contents were lost while mapped (the driver says so; the picture read
  // from it is then garbage).
  bool unmap();

  std::size_t getPictureSize() const { return std::size_t(width) * height * 3 / 2; }

private:
  explicit YuvConverter(GL::FramebufferCanvas& source);
  bool build(Matrix matrix, ReadBack readBack);

  unsigned width;
  unsigned height;
  GL::FramebufferCanvas& source;
  unsigned copy = 0;           // the frame's RGBA bytes, a buffer
  unsigned bufferTexture = 0;  // over `copy`
  kesh::Ref<GL::Texture> planes;
  kesh::Ptr<GL::FramebufferCanvas> canvas;
  kesh::Ref<GL::ShaderProgram> luma;
  kesh::Ref<GL::ShaderProgram> chroma;
  kesh::Ptr<GL::RenderPass> lumaPass;
  kesh::Ptr<GL::RenderPass> chromaPass;
  // The ring: pixel buffers, or (where the driver reads back at once
  // anyway) memory of ours.
  bool asynchronous = true;
  unsigned buffers[kBuffers] = {};
  std::vector<std::uint8_t> pictures[kBuffers];
  std::size_t first = 0;  // the oldest pending
  std::size_t pending = 0;
  bool mapped = false;
};

}  // namespace tovel::video
