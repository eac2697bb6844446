/*
 * Drives an offscreen render target through an OpenGL framebuffer object. Both factory functions
 * lead to one builder, which checks the context, the driver's support and the size before it makes
 * any GL object. Drawing then happens between prepare() and finish(), and the result leaves by
 * readPixels() or copyToWindow(). What they all share is GL's framebuffer binding, so each one
 * that changes it also settles what is bound afterwards.
 */
#include <tovel/GL/FramebufferCanvas.h>

#include <tovel/GL/Context.h>
#include <tovel/GL/StateCache.h>
#include <tovel/GL/Texture.h>

#include <kesh/Log.h>

#include <GL/glew.h>

#include <algorithm>
#include <cstring>

namespace tovel::GL {

kesh::Ptr<FramebufferCanvas> FramebufferCanvas::create(unsigned width, unsigned height) {
  return make(width, height, nullptr);
}

kesh::Ptr<FramebufferCanvas> FramebufferCanvas::create(Texture& colour) {
  return make(colour.getPhysicalWidth(), colour.getPhysicalHeight(), &colour);
}

// A null `colour` means the canvas allocates its own colour renderbuffer; otherwise the texture
// takes that place. Once the canvas object exists, a failing return destroys it through its Ptr,
// and the destructor deletes whatever names were generated by then.
kesh::Ptr<FramebufferCanvas> FramebufferCanvas::make(unsigned width, unsigned height, Texture* colour) {
  if (!Context::get()) {
    kesh::Log::error("Cannot create framebuffer without OpenGL context");
    return nullptr;
  }
  if (!GLEW_VERSION_3_0 && !GLEW_ARB_framebuffer_object) {
    kesh::Log::error("Framebuffer objects are not supported by this OpenGL driver");
    return nullptr;
  }
  // Both limits apply to each side: with renderbuffers up to 16384 and viewports up to 8192, a
  // width of 10000 is refused. The renderbuffer limit matters for a texture canvas too, because
  // its depth buffer is a renderbuffer.
  GLint maxSize = 0, maxViewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
  if (width == 0 || height == 0 || width > unsigned(maxSize) || height > unsigned(maxSize) ||
      width > unsigned(maxViewport[0]) || height > unsigned(maxViewport[1])) {
    kesh::Log::error("Cannot create framebuffer of %u by %u pixels: the driver allows at most %d by %d",
                     width, height, std::min(maxSize, maxViewport[0]), std::min(maxSize, maxViewport[1]));
    return nullptr;
  }

  kesh::Ptr<FramebufferCanvas> canvas(new FramebufferCanvas(width, height));
  // Attaching needs the new framebuffer bound, so the caller's binding is kept here and put back
  // before the outcome is judged, on failure as on success.
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glGenFramebuffers(1, &canvas->framebuffer);
  if (!colour) {
    glGenRenderbuffers(1, &canvas->colorBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, canvas->colorBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(width), GLsizei(height));
  }
  glGenRenderbuffers(1, &canvas->depthBuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, canvas->depthBuffer);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, GLsizei(width), GLsizei(height));
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, canvas->framebuffer);
  if (colour) {
    canvas->colourTexture = colour;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour->getTextureName(), 0);
  } else {
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, canvas->colorBuffer);
  }
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, canvas->depthBuffer);
  // Asks about the framebuffer bound now, so it has to come before the old binding returns.
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
  // The error check also catches storage that could not be allocated, such as when GL runs out of
  // memory.
  if (status != GL_FRAMEBUFFER_COMPLETE || glGetError() != GL_NO_ERROR) {
    kesh::Log::error("Cannot create framebuffer of %u by %u pixels: it is incomplete (status 0x%x)",
                     width, height, status);
    return nullptr;
  }
  return canvas;
}

FramebufferCanvas::FramebufferCanvas(unsigned width, unsigned height) : width(width), height(height) {}

FramebufferCanvas::~FramebufferCanvas() {
  // Names from a context that is gone are not ours to delete.
  if (!Context::get())
    return;
  if (framebuffer)
    glDeleteFramebuffers(1, &framebuffer);
  // Zero for a canvas that draws into a texture; the texture itself is left to its references.
  if (colorBuffer)
    glDeleteRenderbuffers(1, &colorBuffer);
  if (depthBuffer)
    glDeleteRenderbuffers(1, &depthBuffer);
}

void FramebufferCanvas::readPixels(std::vector<std::uint8_t>& pixels) const {
  const std::size_t row = std::size_t(width) * 4;
  pixels.resize(row * height);
  if (!Context::get()) {
    kesh::Log::error("Cannot read framebuffer without OpenGL context");
    return;
  }
  // Rows of RGBA pixels are whole words: any pack alignment fits them.
  // Canvases are the only users of framebuffer objects, so what is bound
  // for reading follows from the current canvas; nothing is asked of GL.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  const Canvas* current = Canvas::getCurrent();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, current ? current->getFramebuffer() : 0);
  // OpenGL gives the bottom row first.
  std::vector<std::uint8_t> swap(row);
  // Swaps rows in pairs from the outside in, stopping halfway since going on would undo the flip.
  // With height 5, rows 0 and 4 swap, then 1 and 3, and row 2 stays.
  for (unsigned y = 0; y < height / 2; y++) {
    std::uint8_t* top = pixels.data() + y * row;
    std::uint8_t* bottom = pixels.data() + (height - 1 - y) * row;
    std::memcpy(swap.data(), top, row);
    std::memcpy(top, bottom, row);
    std::memcpy(bottom, swap.data(), row);
  }
}

void FramebufferCanvas::copyToWindow(int x, int y) const {
  Context* context = Context::get();
  if (!context) {
    kesh::Log::error("Cannot copy framebuffer without OpenGL context");
    return;
  }
  context->getStateCache().setScissor(false, PixelBox());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  const GLint w = GLint(width), h = GLint(height);
  // Source and destination have equal size, so nothing is scaled: 320 by 240 pixels at (100, 50)
  // end at (420, 290). Only colour is copied; the window's depth is untouched.
  glBlitFramebuffer(0, 0, w, h, x, y, x + w, y + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void FramebufferCanvas::prepare() {
  if (!Context::get()) {
    kesh::Log::error("Cannot bind framebuffer without OpenGL context");
    return;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

// Binds the window's framebuffer, not whichever was bound before prepare(), so these pairs do not
// nest.
void FramebufferCanvas::finish() {
  if (!Context::get())
    return;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace tovel::GL
