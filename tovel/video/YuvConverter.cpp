#include <tovel/video/YuvConverter.h>

#include <tovel/GL/Context.h>
#include <tovel/GL/FramebufferCanvas.h>
#include <tovel/GL/RenderPass.h>
#include <tovel/GL/Shader.h>
#include <tovel/GL/ShaderProgram.h>
#include <tovel/GL/StateCacheCalls.h>
#include <tovel/GL/Texture.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace tovel::video {

namespace counted = GL::counted;

namespace {

const char* const kVertex =
    "#version 150 compatibility\n"
    "void main() { gl_Position = ftransform(); }\n";

// What both passes share. The source is a copy of the frame's RGBA bytes
// in a buffer, bottom row first as GL reads it, fetched as unsigned
// 4-vectors: four pixels a fetch, each a word R | G << 8 | B << 16 | A <<
// 24. The software rasterizer gathers one texel a lane, so fewer, wider
// fetches are what makes the pass cheap. The codes are convertToYuv420's
// (Yuv420.h), in the same integers: every product and sum is exact in 32
// bits on any driver. A code c is written as (c + 1/4) / 255, which
// becomes the byte c whether the driver rounds to the nearest or
// truncates. Texel (col, row) of the planes holds bytes 4 k to 4 k + 3 of
// the picture, k = row · W / 4 + col: with W a multiple of 4, bytes 4 col
// to 4 col + 3 of the planes' row `row`, found without an integer
// division (which that rasterizer does one lane at a time).
std::string prelude(unsigned width, unsigned height, const YuvCoefficients& c) {
  char text[1536];
  std::snprintf(text, sizeof(text),
                "#version 150 compatibility\n"
                "uniform usamplerBuffer source;\n"
                "const int W = %u;\n"
                "const int H = %u;\n"
                "const uvec3 Y = uvec3(%du, %du, %du);\n"
                "const ivec3 U = ivec3(%d, %d, %d);\n"
                "const ivec3 V = ivec3(%d, %d, %d);\n"
                "const uint LUMA_BIAS = %du;\n"
                "const int CHROMA_BIAS = %d;\n"
                // Four pixels from x (a multiple of 4) of picture row y, top first.
                "uvec4 four(int x, int y) { return texelFetch(source, (H - 1 - y) * (W / 4) + (x >> 2)); }\n"
                "float byteOf(uint code) { return (float(code) + 0.25) / 255.0; }\n",
                width, height, c.yr, c.yg, c.yb, c.ur, c.ug, c.ub, c.vr, c.vg, c.vb, kLumaBias, kChromaBias);
  return text;
}

// Rows 0 to H - 1 of the planes: four Y bytes of picture row `row` a texel.
const char* const kLuma =
    "float y(uint p) {\n"
    "  return byteOf((Y.r * (p & 255u) + Y.g * ((p >> 8) & 255u) + Y.b * ((p >> 16) & 255u) + LUMA_BIAS) >> 16);\n"
    "}\n"
    "void main() {\n"
    "  uvec4 p = four(int(gl_FragCoord.x) * 4, int(gl_FragCoord.y));\n"
    "  gl_FragColor = vec4(y(p.x), y(p.y), y(p.z), y(p.w));\n"
    "}\n";

// Rows H to 3 H / 2 - 1: the Cb plane then the Cr plane. A texture row
// holds two chroma rows of CW bytes; the Cr plane starts at chroma row CH
// of the run, which is mid-row when CH is odd. A chroma sample's 2 x 2
// block is one pair of words in each of two fetches; its sums come from
// adding the words masked to R and B, and to G, in 16-bit halves (four
// bytes add up to at most 1020: no half carries into the next).
const char* const kChroma =
    "const int CW = W / 2;\n"
    "const int CH = H / 2;\n"
    "float c(int x4, int r) {\n"
    "  bool second = x4 >= CW;\n"
    "  int x = 2 * (x4 - (second ? CW : 0));\n"
    "  int run = 2 * r + (second ? 1 : 0);\n"
    "  bool red = run >= CH;\n"
    "  int y = 2 * (run - (red ? CH : 0));\n"
    "  uvec4 top = four(x, y), bottom = four(x, y + 1);\n"
    "  uvec4 q = (x & 2) == 0 ? uvec4(top.xy, bottom.xy) : uvec4(top.zw, bottom.zw);\n"
    "  const uint M = 0x00FF00FFu;\n"
    "  uint rb = (q.x & M) + (q.y & M) + (q.z & M) + (q.w & M);\n"
    "  uint ga = ((q.x >> 8) & M) + ((q.y >> 8) & M) + ((q.z >> 8) & M) + ((q.w >> 8) & M);\n"
    "  ivec3 s = ivec3(rb & 0xFFFFu, ga & 0xFFFFu, rb >> 16);\n"
    "  ivec3 k = red ? V : U;\n"
    "  return byteOf(uint((k.r * s.r + k.g * s.g + k.b * s.b + CHROMA_BIAS) >> 18));\n"
    "}\n"
    "void main() {\n"
    "  int x = int(gl_FragCoord.x) * 4, r = int(gl_FragCoord.y) - H;\n"
    "  gl_FragColor = vec4(c(x, r), c(x + 1, r), c(x + 2, r), c(x + 3, r));\n"
    "}\n";

GL::ShaderProgram* makeProgram(const std::string& fragment) {
  kesh::Ref<GL::VertexShader> vertex(new GL::VertexShader(kVertex, std::string()));
  kesh::Ref<GL::FragmentShader> shader(new GL::FragmentShader(fragment, std::string()));
  return GL::ShaderProgram::createInstance(*vertex, *shader, std::string());
}

// One quad over rows [from, to) of a target `rows` tall, in clip
// coordinates: the passes run with identity matrices.
void drawRows(unsigned from, unsigned to, unsigned rows) {
  const float low = -1.f + 2.f * float(from) / float(rows);
  const float high = -1.f + 2.f * float(to) / float(rows);
  counted::begin(GL_QUADS);
  counted::vertex(1.f, high);
  counted::vertex(-1.f, high);
  counted::vertex(-1.f, low);
  counted::vertex(1.f, low);
  counted::end();
}

}  // namespace

YuvConverter::YuvConverter(GL::FramebufferCanvas& source)
    : width(source.getPhysicalWidth()), height(source.getPhysicalHeight()), source(source) {}

YuvConverter::~YuvConverter() {
  // Names from a context that is gone are not ours to delete.
  if (!GL::Context::get())
    return;
  if (mapped && asynchronous) {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[first]);
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  }
  if (buffers[0])
    glDeleteBuffers(GLsizei(kBuffers), buffers);
  if (bufferTexture)
    glDeleteTextures(1, &bufferTexture);
  if (copy)
    glDeleteBuffers(1, &copy);
}

kesh::Ptr<YuvConverter> YuvConverter::create(GL::FramebufferCanvas& source, Matrix matrix, ReadBack readBack) {
  const unsigned w = source.getPhysicalWidth(), h = source.getPhysicalHeight();
  GL::Context* context = GL::Context::get();
  const char* why = nullptr;
  if (!context)
    why = "no OpenGL context";
  else if (context->getLimits().glslVersion < 150)
    why = "the driver has no GLSL 1.50";
  else if (!GLEW_VERSION_3_1)
    why = "the driver has no OpenGL 3.1 (buffer textures, pixel buffer objects)";
  else if (w % 4 || h % 2 || w == 0 || h == 0)
    why = "the width is not a multiple of 4 or the height is odd";
  if (why) {
    kesh::Log::warning("Converting the frames to yuv420p on the CPU: %s", why);
    return nullptr;
  }
  kesh::Ptr<YuvConverter> converter(new YuvConverter(source));
  const bool built = converter->build(matrix, readBack);
  // What build() bound behind the passes' back.
  context->getStateCache().invalidate();
  if (!built) {
    kesh::Log::warning("Converting the frames to yuv420p on the CPU: the GPU pass could not be made");
    return nullptr;
  }
  return converter;
}

bool YuvConverter::build(Matrix matrix, ReadBack readBack) {
  planes = GL::Texture::createTarget(width / 4, height * 3 / 2, GL::Texture::TargetFormat::RGBA8);
  if (!planes)
    return false;
  canvas = GL::FramebufferCanvas::create(*planes);
  if (!canvas)
    return false;
  const std::string shared = prelude(width, height, yuvCoefficients(matrix));
  luma = makeProgram(shared + kLuma);
  chroma = makeProgram(shared + kChroma);
  if (!luma || !chroma)
    return false;

  // The frame's copy, seen by the passes as a buffer texture on a unit
  // past the fixed-function ones the state cache manages: bound once here
  // and never touched by a pass.
  GLint units = 0;
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
  const unsigned unit = GL::Context::get()->getLimits().textureUnits;
  if (units <= GLint(unit))
    return false;
  glGenBuffers(1, &copy);
  glBindBuffer(GL_TEXTURE_BUFFER, copy);
  glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(width) * height * 4, nullptr, GL_STREAM_COPY);
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  glGenTextures(1, &bufferTexture);
  glActiveTexture(GLenum(GL_TEXTURE0 + unit));
  glBindTexture(GL_TEXTURE_BUFFER, bufferTexture);
  glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32UI, copy);
  glActiveTexture(GL_TEXTURE0);

  auto pass = [&](GL::ShaderProgram& program) {
    kesh::Ptr<GL::RenderPass> state(new GL::RenderPass);
    state->setDepthTesting(false);
    state->setDepthWriting(false);
    state->setCullMode(GL::CullMode::NONE);
    state->setProgram(&program);
    // The sampler's unit is the program's own state: set once.
    state->apply();
    GL::ProgramVariant* variant = GL::ShaderProgram::getCurrentVariant();
    if (GL::Uniform* sampler = variant ? variant->findUniform("source") : nullptr)
      sampler->setValue(int(unit));
    return state;
  };
  lumaPass = pass(*luma);
  chromaPass = pass(*chroma);

  // Mesa's software rasterizer fills a pixel buffer through one more
  // shader pass of its own, and has drawn the frame by the time it is read
  // anyway: there the planes come straight into memory, which costs less
  // (VideoRenderBench: render_cpu_ms with and without).
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  asynchronous = readBack == ReadBack::AUTOMATIC ? !(renderer && std::strstr(renderer, "llvmpipe"))
                                                 : readBack == ReadBack::PIXEL_BUFFERS;
  if (asynchronous) {
    glGenBuffers(GLsizei(kBuffers), buffers);
    for (unsigned buffer : buffers) {
      glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
      glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(getPictureSize()), nullptr, GL_STREAM_READ);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  } else {
    for (std::vector<std::uint8_t>& picture : pictures)
      picture.resize(getPictureSize());
  }
  return glGetError() == GL_NO_ERROR;
}

void YuvConverter::convert() {
  if (pending == kBuffers)
    throw kesh::Exception("No pixel buffer free for the read-back");
  static_assert(kBuffers >= 2, "a ring of one would wait at once");
  // The frame's bytes into the passes' buffer: a copy the driver makes,
  // nothing reaches the CPU.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, source.getFramebuffer());
  glBindBuffer(GL_PIXEL_PACK_BUFFER, copy);
  glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);

  const unsigned rows = height * 3 / 2;
  canvas->begin();
  lumaPass->apply();
  drawRows(0, height, rows);
  chromaPass->apply();
  drawRows(height, rows, rows);
  canvas->end();

  const std::size_t next = (first + pending) % kBuffers;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, canvas->getFramebuffer());
  // Rows of width / 4 RGBA texels are whole words: the default pack
  // alignment fits them. Into a buffer the call returns at once.
  if (asynchronous) {
    counted::count(GL::GLCallKind::BUFFER);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[next]);
    glReadPixels(0, 0, GLsizei(width / 4), GLsizei(rows), GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  } else {
    glReadPixels(0, 0, GLsizei(width / 4), GLsizei(rows), GL_RGBA, GL_UNSIGNED_BYTE, pictures[next].data());
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  pending++;
}

const std::uint8_t* YuvConverter::map() {
  if (pending == 0 || mapped)
    throw kesh::Exception("No picture pending");
  if (!asynchronous) {
    mapped = true;
    return pictures[first].data();
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[first]);
  const void* bytes = glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  if (!bytes) {
    kesh::Log::error("Cannot map the read-back of a frame");
    return nullptr;
  }
  mapped = true;
  return static_cast<const std::uint8_t*>(bytes);
}

bool YuvConverter::unmap() {
  if (pending == 0)
    throw kesh::Exception("No picture pending");
  bool kept = true;
  if (mapped && asynchronous) {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[first]);
    kept = glUnmapBuffer(GL_PIXEL_PACK_BUFFER) == GL_TRUE;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  }
  mapped = false;
  first = (first + 1) % kBuffers;
  pending--;
  return kept;
}

}  // namespace tovel::video
