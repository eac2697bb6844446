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
#include <string>

namespace tovel::video {

namespace counted = GL::counted;

namespace {

const char* const kVertex =
    "#version 130\n"
    "void main() { gl_Position = ftransform(); }\n";

// What both passes share: the source's pixel (x, y) counted from the top,
// and a value in codes written so that the unsigned byte it becomes is that
// code rounded (GL stores round(v · 255)). Texel (col, row) of the planes
// holds bytes 4 k to 4 k + 3 of the picture, k = row · W / 4 + col: with W
// a multiple of 4 that is bytes 4 col to 4 col + 3 of texture row `row`,
// found without an integer division (the software rasterizer does those
// one lane at a time).
std::string prelude(unsigned width, unsigned height, double kr, double kb) {
  char text[1024];
  std::snprintf(text, sizeof(text),
                "#version 130\n"
                "uniform sampler2D source;\n"
                "const int W = %u;\n"
                "const int H = %u;\n"
                "const float KR = %.17g;\n"
                "const float KB = %.17g;\n"
                "const vec3 LUMA = vec3(KR, 1.0 - KR - KB, KB);\n"
                "vec3 at(int x, int y) { return texelFetch(source, ivec2(x, H - 1 - y), 0).rgb; }\n"
                "float byteOf(float code) { return floor(code + 0.5) / 255.0; }\n",
                width, height, kr, kb);
  return text;
}

// Rows 0 to H - 1 of the planes: four Y bytes of picture row `row` a texel.
const char* const kLuma =
    "float y(int x, int row) { return byteOf(16.0 + 219.0 * dot(LUMA, at(x, row))); }\n"
    "void main() {\n"
    "  int x = int(gl_FragCoord.x) * 4, row = int(gl_FragCoord.y);\n"
    "  gl_FragColor = vec4(y(x, row), y(x + 1, row), y(x + 2, row), y(x + 3, row));\n"
    "}\n";

// Rows H to 3 H / 2 - 1: the Cb plane then the Cr plane. A texture row
// holds two chroma rows of CW bytes; the Cr plane starts at chroma row CH
// of the run, which is mid-row when CH is odd.
const char* const kChroma =
    "const int CW = W / 2;\n"
    "const int CH = H / 2;\n"
    "float c(int x4, int r) {\n"
    "  bool second = x4 >= CW;\n"
    "  int x = 2 * (x4 - (second ? CW : 0));\n"
    "  int run = 2 * r + (second ? 1 : 0);\n"
    "  bool red = run >= CH;\n"
    "  int y = 2 * (run - (red ? CH : 0));\n"
    "  vec3 m = (at(x, y) + at(x + 1, y) + at(x, y + 1) + at(x + 1, y + 1)) * 0.25;\n"
    "  float l = dot(LUMA, m);\n"
    "  float d = red ? (m.r - l) / (2.0 * (1.0 - KR)) : (m.b - l) / (2.0 * (1.0 - KB));\n"
    "  return byteOf(128.0 + 224.0 * d);\n"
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

YuvConverter::YuvConverter(unsigned width, unsigned height) : width(width), height(height) {}

YuvConverter::~YuvConverter() {
  // Names from a context that is gone are not ours to delete.
  if (!GL::Context::get())
    return;
  if (mapped) {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[first]);
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  }
  if (buffers[0])
    glDeleteBuffers(GLsizei(kBuffers), buffers);
}

kesh::Ptr<YuvConverter> YuvConverter::create(GL::Texture& source, Matrix matrix) {
  const unsigned w = source.getPhysicalWidth(), h = source.getPhysicalHeight();
  const GL::Context* context = GL::Context::get();
  const char* why = nullptr;
  if (!context)
    why = "no OpenGL context";
  else if (context->getLimits().glslVersion < 130)
    why = "the driver has no GLSL 1.30";
  else if (!GLEW_VERSION_2_1 && !GLEW_ARB_pixel_buffer_object)
    why = "the driver has no pixel buffer objects";
  else if (w % 4 || h % 2 || w == 0 || h == 0)
    why = "the width is not a multiple of 4 or the height is odd";
  if (why) {
    kesh::Log::warning("Converting the frames to yuv420p on the CPU: %s", why);
    return nullptr;
  }
  kesh::Ptr<YuvConverter> converter(new YuvConverter(w, h));
  if (!converter->build(source, matrix)) {
    kesh::Log::warning("Converting the frames to yuv420p on the CPU: the GPU pass could not be made");
    return nullptr;
  }
  return converter;
}

bool YuvConverter::build(GL::Texture& texture, Matrix matrix) {
  source = &texture;
  planes = GL::Texture::createTarget(width / 4, height * 3 / 2, GL::Texture::TargetFormat::RGBA8);
  if (!planes)
    return false;
  canvas = GL::FramebufferCanvas::create(*planes);
  if (!canvas)
    return false;
  const double kr = matrix == Matrix::BT709 ? 0.2126 : 0.299;
  const double kb = matrix == Matrix::BT709 ? 0.0722 : 0.114;
  const std::string shared = prelude(width, height, kr, kb);
  luma = makeProgram(shared + kLuma);
  chroma = makeProgram(shared + kChroma);
  if (!luma || !chroma)
    return false;
  // Through the state cache, as every pass: what the frame's last pass
  // left applied is compared, not sent again blindly.
  auto pass = [&](GL::ShaderProgram& program) {
    kesh::Ptr<GL::RenderPass> state(new GL::RenderPass);
    state->setDepthTesting(false);
    state->setDepthWriting(false);
    state->setCullMode(GL::CullMode::NONE);
    state->setProgram(&program);
    GL::TextureLayer& layer = state->createTextureLayer();
    layer.setTexture(source.get());
    layer.setSamplerName("source");
    layer.setMinFilter(GL_NEAREST);
    layer.setMagFilter(GL_NEAREST);
    return state;
  };
  lumaPass = pass(*luma);
  chromaPass = pass(*chroma);

  glGenBuffers(GLsizei(kBuffers), buffers);
  for (unsigned buffer : buffers) {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(getPictureSize()), nullptr, GL_STREAM_READ);
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  return glGetError() == GL_NO_ERROR;
}

void YuvConverter::convert() {
  if (pending == kBuffers)
    throw kesh::Exception("No pixel buffer free for the read-back");
  static_assert(kBuffers >= 2, "a ring of one would wait at once");
  const unsigned rows = height * 3 / 2;
  canvas->begin();
  lumaPass->apply();
  drawRows(0, height, rows);
  chromaPass->apply();
  drawRows(height, rows, rows);
  canvas->end();

  const std::size_t next = (first + pending) % kBuffers;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, canvas->getFramebuffer());
  counted::count(GL::GLCallKind::BUFFER);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[next]);
  // Rows of width / 4 RGBA texels are whole words: the default pack
  // alignment fits them, and into a buffer the call returns at once.
  glReadPixels(0, 0, GLsizei(width / 4), GLsizei(rows), GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  pending++;
}

const std::uint8_t* YuvConverter::map() {
  if (pending == 0 || mapped)
    throw kesh::Exception("No picture pending");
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
  if (mapped) {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[first]);
    kept = glUnmapBuffer(GL_PIXEL_PACK_BUFFER) == GL_TRUE;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    mapped = false;
  }
  first = (first + 1) % kBuffers;
  pending--;
  return kept;
}

}  // namespace tovel::video
