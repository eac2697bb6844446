#include <tovel/GL/Renderer.h>

#include <tovel/GL/Canvas.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/StateCacheCalls.h>

#include <kesh/Exception.h>
#include <kesh/ImageGenerator.h>
#include <kesh/Log.h>

#include <algorithm>
#include <cmath>

namespace tovel::GL {

Renderer* Renderer::current = nullptr;

kesh::Ptr<Renderer> Renderer::create() {
  kesh::Ptr<Renderer> renderer(new Renderer());
  if (!renderer->init())
    return nullptr;
  current = renderer.get();
  return renderer;
}

Renderer::~Renderer() {
  if (current == this)
    current = nullptr;
  Context* context = Context::get();
  if (!context)
    return;
  // Arrays left pointing into a deleted buffer would read client memory
  // at address 0 in the next array draw that does not set them all.
  StateCache& cache = context->getStateCache();
  if (cache.getClientArraysOwner() == this) {
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    cache.releaseClientArrays(this);
  }
  if (buffer)
    glDeleteBuffersARB(1, &buffer);
}

bool Renderer::init() {
  if (!Context::get()) {
    kesh::Log::error("Cannot create renderer without OpenGL context");
    return false;
  }
  pass.setCullMode(CullMode::NONE);
  pass.setDepthTesting(false);
  pass.setDepthWriting(false);
  pass.setDefaultColor(kesh::ColorRGBA(0.f, 0.f, 0.f, 1.f));
  for (RenderPass* p : {&plainPass, &texturedPass}) {
    p->setCullMode(CullMode::NONE);
    p->setDepthTesting(false);
    p->setDepthWriting(false);
    p->setDefaultColor(kesh::ColorRGBA(1.f, 1.f, 1.f, 1.f));
  }
  TextureLayer& layer = texturedPass.createTextureLayer();
  layer.setCombineMode(GL_MODULATE);
  layer.setMinFilter(GL_NEAREST);
  layer.setMagFilter(GL_NEAREST);
  layer.setAddressMode(GL_CLAMP);

  kesh::CheckerImageGenerator generator;
  generator.defaultColor = kesh::ColorRGBA(1.f, 0.f, 1.f, 1.f);
  generator.checkColor = kesh::ColorRGBA(0.f, 1.f, 0.f, 1.f);
  generator.checkSize = 1;
  kesh::Ref<kesh::Image> image(generator.generate(kesh::RGBX8888, 2, 2));
  if (!image) {
    kesh::Log::error("Failed to create image data for default texture");
    return false;
  }
  try {
    defaultTexture = Texture::createInstance(*image, Texture::MIPMAPPED, "default");
  } catch (const kesh::Exception&) {
    // Another module made a texture of that name first.
    defaultTexture = nullptr;
  }
  if (!defaultTexture) {
    kesh::Log::error("Failed to create default texture");
    return false;
  }

  if (GLEW_ARB_vertex_buffer_object) {
    glGenBuffersARB(1, &buffer);
    bufferObjects = buffer != 0;
  }
  return true;
}

void Renderer::begin(const kesh::Vector2& resolution) {
  Canvas* canvas = Canvas::getCurrent();
  if (!canvas) {
    kesh::Log::error("Cannot begin without a current canvas");
    frames.push_back(Frame());
    followInnermostFrame();
    return;
  }
  // What an enclosing frame drew goes first: it is drawn under other
  // matrices.
  flush();
  Frame frame;
  frame.resolution = resolution;
  if (Context::get()->getStateCache().areMatricesIdentity() && resolution.x > 0.f && resolution.y > 0.f) {
    // Nothing to set up: the vertices are scaled into clip coordinates
    // as they are added, which is the projection's own arithmetic.
    frame.clip = true;
    frame.clipScaleX = 2.f / resolution.x;
    frame.clipScaleY = 2.f / resolution.y;
  } else {
    project(resolution);
  }
  frame.projected = true;
  frame.canvas = canvas;
  const kesh::Rectangle& viewport = canvas->getViewportArea();
  frame.pixels = resolution.x == float(canvas->getPhysicalWidth()) &&
                 resolution.y == float(canvas->getPhysicalHeight()) && viewport.position.x == 0.f &&
                 viewport.position.y == 0.f && viewport.size.x == 1.f && viewport.size.y == 1.f;
  frame.scissor = canvas->getScissorBox(frame.scissorEnabled);
  canvas->holdScissor();
  frames.push_back(frame);
  followInnermostFrame();
}

void Renderer::project(const kesh::Vector2& resolution) {
  // The transform bit holds the matrix mode, which callers keep.
  Context::get()->getStateCache().enterMatrices();
  counted::pushAttributes(GL_TRANSFORM_BIT);
  counted::matrixMode(GL_PROJECTION);
  counted::pushMatrix();
  counted::loadIdentity();
  counted::orthographic(resolution.x, resolution.y);
  counted::matrixMode(GL_MODELVIEW);
  counted::pushMatrix();
  counted::loadIdentity();
  counted::popAttributes();
}

void Renderer::requireProjection() {
  if (frames.empty() || !frames.back().clip)
    return;
  // What was added so far is in clip coordinates.
  flush();
  Frame& frame = frames.back();
  frame.clip = false;
  project(frame.resolution);
  followInnermostFrame();
}

void Renderer::followInnermostFrame() {
  const bool clip = !frames.empty() && frames.back().clip;
  clipScaleX = clip ? frames.back().clipScaleX : 0.f;
  clipScaleY = clip ? frames.back().clipScaleY : 0.f;
}

void Renderer::end() {
  if (frames.empty())
    return;
  flush();
  const Frame frame = frames.back();
  frames.pop_back();
  followInnermostFrame();
  if (!frame.projected)
    return;
  if (frame.canvas == Canvas::getCurrent())
    frame.canvas->releaseScissor();
  if (frame.clip)
    return;
  counted::pushAttributes(GL_TRANSFORM_BIT);
  counted::matrixMode(GL_PROJECTION);
  counted::popMatrix();
  counted::matrixMode(GL_MODELVIEW);
  counted::popMatrix();
  counted::popAttributes();
  if (Context* context = Context::get())
    context->getStateCache().leaveMatrices();
}

void Renderer::setColor(const kesh::ColorRGBA& newColor) {
  color = newColor;
  pass.setDefaultColor(newColor);
  if (newColor.a != 1.f) {
    pass.setSrcFactor(BlendFactor::SRC_ALPHA);
    pass.setDstFactor(BlendFactor::ONE_MINUS_SRC_ALPHA);
  } else {
    pass.setSrcFactor(BlendFactor::ONE);
    pass.setDstFactor(BlendFactor::ZERO);
  }
}

void Renderer::setSolidTexel(Texture* texture, float s, float t) {
  if (texture == solidTexture.get() && s == solidS && t == solidT)
    return;
  solidTexture = texture;
  solidS = s;
  solidT = t;
}

void Renderer::drawLine(const kesh::Vector2& start, const kesh::Vector2& end) {
  const kesh::Vector2 points[2] = {start, end};
  addPrimitive(points, 2, true, false);
}

void Renderer::drawTriangle(const kesh::Vector2& a, const kesh::Vector2& b, const kesh::Vector2& c) {
  pass.setPolygonMode(PolygonMode::LINES);
  const kesh::Vector2 points[3] = {a, b, c};
  addPrimitive(points, 3, false, true);
}

void Renderer::fillTriangle(const kesh::Vector2& a, const kesh::Vector2& b, const kesh::Vector2& c) {
  pass.setPolygonMode(PolygonMode::FACES);
  const kesh::Vector2 points[3] = {a, b, c};
  addPrimitive(points, 3, false, false);
}

void Renderer::drawRectangle(const kesh::Rectangle& rectangle) {
  drawRectangle(rectangle, false);
}

void Renderer::fillRectangle(const kesh::Rectangle& rectangle) {
  drawRectangle(rectangle, true);
}

void Renderer::drawRectangle(const kesh::Rectangle& rectangle, bool filled) {
  const float x1 = rectangle.position.x, x2 = rectangle.position.x + rectangle.size.x;
  const float y1 = rectangle.position.y, y2 = rectangle.position.y + rectangle.size.y;
  const float minX = std::min(x1, x2), maxX = std::max(x1, x2);
  const float minY = std::min(y1, y2), maxY = std::max(y1, y2);
  if (maxX - minX < 1.f || maxY - minY < 1.f)
    return;
  // Filled areas cover the pixels whose centres lie inside them, so the
  // full extent gives exactly w columns. The outline is made of filled
  // strips too, as thick as the pass's lines: rasterisers disagree about
  // the end pixels of lines, and the strips meet without overlapping, so a
  // translucent outline blends every pixel once.
  pass.setPolygonMode(PolygonMode::FACES);
  Texture* texture = solidTexture.get();
  const float s = solidS, t0 = solidT;
  if (filled) {
    addRectangle(minX, minY, maxX, maxY, s, t0, s, t0, texture);
    return;
  }
  const Canvas* canvas = Canvas::getCurrent();
  const float height = float(canvas ? canvas->getPhysicalHeight() : Context::get()->getHeight());
  const float t = std::max(1.f, std::round(pass.getLineWidth() * height / 100.f));
  addRectangle(minX, minY, maxX, std::min(minY + t, maxY), s, t0, s, t0, texture);
  if (maxY - minY > t)
    addRectangle(minX, std::max(maxY - t, minY + t), maxX, maxY, s, t0, s, t0, texture);
  if (maxY - minY > 2.f * t) {
    addRectangle(minX, minY + t, std::min(minX + t, maxX), maxY - t, s, t0, s, t0, texture);
    if (maxX - minX > t)
      addRectangle(std::max(maxX - t, minX + t), minY + t, maxX, maxY - t, s, t0, s, t0, texture);
  }
}

void Renderer::fillTexturedRectangle(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1,
                                     Texture& texture) {
  addRectangle(x0, y0, x1, y1, s0, t0, s1, t1, &texture);
}

Renderer::Key Renderer::makeKey(Texture* texture, bool lines, bool outline) const {
  Key key;
  key.texture = texture;
  key.lines = lines;
  key.outline = outline;
  // Text always blends; an opaque colour blends to itself.
  key.blending = texture || color.a != 1.f;
  if (lines || outline)
    key.lineWidth = pass.getLineWidth();
  return key;
}

void Renderer::addRectangle(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1,
                            Texture* texture) {
  if (x0 > x1) {
    std::swap(x0, x1);
    std::swap(s0, s1);
  }
  if (y0 > y1) {
    std::swap(y0, y1);
    std::swap(t0, t1);
  }
  Key key = makeKey(texture, false, false);
  Frame* frame = frames.empty() ? nullptr : &frames.back();
  if (frame && frame->canvas) {
    bool enabled = false;
    const PixelBox box = frame->canvas->getScissorBox(enabled);
    if (frame->pixels) {
      // The scissor keeps the pixels whose centres lie in the box; the
      // rectangle cut to the box's edges (whole pixels) covers exactly
      // those of its own, with its texture coordinates cut in proportion.
      const float bx0 = float(box.x), by0 = float(box.y);
      const float bx1 = float(box.x + box.width), by1 = float(box.y + box.height);
      if (x0 < bx0 || x1 > bx1) {
        const float nx0 = std::max(x0, bx0), nx1 = std::min(x1, bx1);
        if (nx0 >= nx1)
          return;
        const float ds = (s1 - s0) / (x1 - x0);
        s1 = s0 + (nx1 - x0) * ds;
        s0 = s0 + (nx0 - x0) * ds;
        x0 = nx0;
        x1 = nx1;
      }
      if (y0 < by0 || y1 > by1) {
        const float ny0 = std::max(y0, by0), ny1 = std::min(y1, by1);
        if (ny0 >= ny1)
          return;
        const float dt = (t1 - t0) / (y1 - y0);
        t1 = t0 + (ny1 - y0) * dt;
        t0 = t0 + (ny0 - y0) * dt;
        y0 = ny0;
        y1 = ny1;
      }
      // Drawn under the scissor of the frame's start, which holds the box.
      key.scissored = false;
      key.scissor = PixelBox();
    } else {
      key.scissored = enabled;
      key.scissor = enabled ? box : PixelBox();
    }
  }
  std::vector<Vertex>& vertices = commandFor(key, Bounds{x0, y0, x1, y1});
  const Vertex v00 = vertex(x0, y0, s0, t0), v10 = vertex(x1, y0, s1, t0);
  const Vertex v11 = vertex(x1, y1, s1, t1), v01 = vertex(x0, y1, s0, t1);
  vertices.insert(vertices.end(), {v00, v10, v11, v00, v11, v01});
  if (!frame)
    flush();
}

void Renderer::addPrimitive(const kesh::Vector2* points, unsigned count, bool lines, bool outline) {
  Texture* texture = solidTexture.get();
  Key key = makeKey(texture, lines, outline);
  float x0 = points[0].x, y0 = points[0].y, x1 = x0, y1 = y0;
  for (unsigned i = 1; i < count; i++) {
    x0 = std::min(x0, points[i].x);
    y0 = std::min(y0, points[i].y);
    x1 = std::max(x1, points[i].x);
    y1 = std::max(y1, points[i].y);
  }
  // Lines reach half their width past their ends and sides; a pixel more
  // covers the rasteriser's rounding.
  float margin = 1.f;
  if (lines || outline) {
    const Canvas* canvas = Canvas::getCurrent();
    const float height = float(canvas ? canvas->getPhysicalHeight() : Context::get()->getHeight());
    margin += std::max(pass.getLineWidth() * height / 100.f, 1.f) / 2.f;
  }
  const Bounds bounds{x0 - margin, y0 - margin, x1 + margin, y1 + margin};
  Frame* frame = frames.empty() ? nullptr : &frames.back();
  if (frame && frame->canvas) {
    bool enabled = false;
    const PixelBox box = frame->canvas->getScissorBox(enabled);
    const bool inside = frame->pixels && bounds.x0 >= float(box.x) && bounds.y0 >= float(box.y) &&
                        bounds.x1 <= float(box.x + box.width) && bounds.y1 <= float(box.y + box.height);
    key.scissored = enabled && !inside;
    key.scissor = key.scissored ? box : PixelBox();
  }
  std::vector<Vertex>& vertices = commandFor(key, bounds);
  for (unsigned i = 0; i < count; i++)
    vertices.push_back(vertex(points[i].x, points[i].y, solidS, solidT));
  if (!frame)
    flush();
}

std::vector<Renderer::Vertex>& Renderer::commandFor(const Key& key, const Bounds& bounds) {
  // Back through the latest commands: the first of the same kind takes
  // the primitive, unless one drawn after it touches the same pixels.
  // Touching edges share no pixel: areas cover pixel centres inside them.
  constexpr std::size_t SEARCH = 16;
  for (std::size_t i = commandCount; i > 0 && commandCount - i < SEARCH; i--) {
    Command& command = commands[i - 1];
    if (command.key == key) {
      Bounds& b = command.bounds;
      b.x0 = std::min(b.x0, bounds.x0);
      b.y0 = std::min(b.y0, bounds.y0);
      b.x1 = std::max(b.x1, bounds.x1);
      b.y1 = std::max(b.y1, bounds.y1);
      return command.vertices;
    }
    const Bounds& b = command.bounds;
    if (b.x0 < bounds.x1 && bounds.x0 < b.x1 && b.y0 < bounds.y1 && bounds.y0 < b.y1)
      break;
  }
  if (commandCount == commands.size())
    commands.emplace_back();
  Command& command = commands[commandCount++];
  command.key = key;
  command.bounds = bounds;
  command.vertices.clear();
  return command.vertices;
}

void Renderer::sendScissor(bool enabled, const PixelBox& box) {
  if (Context* context = Context::get())
    context->getStateCache().setScissor(enabled, box);
}

void Renderer::flush() {
  Frame* frame = frames.empty() ? nullptr : &frames.back();
  if (commandCount == 0)
    return;
  std::size_t total = 0;
  for (std::size_t i = 0; i < commandCount; i++)
    total += commands[i].vertices.size();
  upload.clear();
  upload.reserve(total);
  for (std::size_t i = 0; i < commandCount; i++)
    upload.insert(upload.end(), commands[i].vertices.begin(), commands[i].vertices.end());

  // With a buffer object the arrays stay set up from one flush to the
  // next, pointing into the buffer, and only its contents change; client
  // memory moves as the upload grows, so those arrays are saved and
  // restored around each flush.
  StateCache& cache = Context::get()->getStateCache();
  if (bufferObjects) {
    if (!cache.claimClientArrays(this)) {
      counted::bindBuffer(GL_ARRAY_BUFFER_ARB, buffer);
      // Coordinates, texture coordinates and colours from one array, set
      // up by one call.
      counted::interleavedArrays(GL_T2F_C4F_N3F_V3F, sizeof(Vertex), nullptr);
    }
    counted::bufferData(GL_ARRAY_BUFFER_ARB, upload.size() * sizeof(Vertex), upload.data(), GL_STREAM_DRAW_ARB);
  } else {
    counted::pushClientAttributes(GL_CLIENT_VERTEX_ARRAY_BIT);
    counted::interleavedArrays(GL_T2F_C4F_N3F_V3F, sizeof(Vertex), upload.data());
  }
  const Key* applied = nullptr;
  std::size_t first = 0;
  for (std::size_t i = 0; i < commandCount; i++) {
    const Command& command = commands[i];
    const Key& key = command.key;
    const std::size_t count = command.vertices.size();
    if (count == 0)
      continue;
    if (!applied || key.texture != applied->texture || key.outline != applied->outline ||
        key.blending != applied->blending || key.lineWidth != applied->lineWidth) {
      RenderPass& p = key.texture ? texturedPass : plainPass;
      if (key.texture)
        p.getTextureLayer(0).setTexture(key.texture);
      p.setPolygonMode(key.outline ? PolygonMode::LINES : PolygonMode::FACES);
      p.setLineWidth(key.lineWidth);
      p.setSrcFactor(key.blending ? BlendFactor::SRC_ALPHA : BlendFactor::ONE);
      p.setDstFactor(key.blending ? BlendFactor::ONE_MINUS_SRC_ALPHA : BlendFactor::ZERO);
      p.apply();
      applied = &key;
    }
    if (frame && frame->canvas) {
      if (key.scissored)
        sendScissor(true, key.scissor);
      else
        sendScissor(frame->scissorEnabled, frame->scissor);
    }
    counted::drawArrays(key.lines ? GL_LINES : GL_TRIANGLES, GLint(first), GLsizei(count));
    first += count;
  }
  if (!bufferObjects)
    counted::popClientAttributes();
  commandCount = 0;
  // Whoever draws next finds the canvas's own clip area.
  if (frame && frame->canvas) {
    bool enabled = false;
    const PixelBox box = frame->canvas->getScissorBox(enabled);
    sendScissor(enabled, box);
  }
}

}  // namespace tovel::GL
