#pragma once

#include <kesh/Ptr.h>
#include <kesh/Ref.h>

#include <cstddef>
#include <cstdint>

namespace tovel::GL {
class FramebufferCanvas;
class RenderPass;
class ShaderProgram;
class Texture;
}  // namespace tovel::GL

namespace tovel::video {

// Turns the picture a render target holds into yuv420p on the GPU and
// reads it back without waiting for it: the encoder then gets half the
// bytes of RGBA, already converted, and the CPU draws the next frame while
// the driver finishes this one.
//
// The picture is width × height Y bytes, then (width / 2) × (height / 2)
// Cb and as many Cr bytes, each plane top row first (the source's row 0 is
// its bottom, as GL draws it). Limited range: Y = 16 + 219 · Y', Cb and Cr
// = 128 + 224 · their difference, of the matrix's coefficients, each
// rounded to the nearest code; chroma of the mean of each 2 × 2 block.
//
// Read-backs go into a ring of pixel buffer objects: convert() starts one
// and returns at once; the oldest is taken with map() and given back with
// unmap(), in the order they were started, so pictures stay in order. The
// GL objects (a target of width / 4 × 3 height / 2 texels holding the
// planes' bytes in order, its program and the buffers) are made once by
// create() and live as long as the converter, which needs the context
// current from create() until it is destroyed.
class YuvConverter {
public:
  enum class Matrix { BT709, BT601 };

  // Null when the context cannot do it (GLSL 1.30 for integer texel
  // fetches, pixel buffer objects), or for a width that is not a multiple
  // of 4 or an odd height: the caller then converts on the CPU. The reason
  // is logged as a warning. Holds a reference to `source`.
  [[nodiscard]] static kesh::Ptr<YuvConverter> create(GL::Texture& source, Matrix matrix);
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
  YuvConverter(unsigned width, unsigned height);
  bool build(GL::Texture& source, Matrix matrix);

  unsigned width;
  unsigned height;
  kesh::Ref<GL::Texture> source;
  kesh::Ref<GL::Texture> planes;
  kesh::Ptr<GL::FramebufferCanvas> canvas;
  kesh::Ref<GL::ShaderProgram> luma;
  kesh::Ref<GL::ShaderProgram> chroma;
  kesh::Ptr<GL::RenderPass> lumaPass;
  kesh::Ptr<GL::RenderPass> chromaPass;
  unsigned buffers[kBuffers] = {};
  std::size_t first = 0;  // the oldest pending
  std::size_t pending = 0;
  bool mapped = false;
};

}  // namespace tovel::video
