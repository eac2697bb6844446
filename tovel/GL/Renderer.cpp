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

bool Renderer::create() {
  kesh::Ptr<Renderer> renderer(new Renderer());
  if (!renderer->init())
    return false;
  set(renderer.release());
  return true;
}

Renderer::~Renderer() = default;

bool Renderer::init() {
  if (!Context::get()) {
    kesh::Log::error("Cannot create renderer without OpenGL context");
    return false;
  }
  pass.setCullMode(CullMode::NONE);
  pass.setDepthTesting(false);
  pass.setDepthWriting(false);
  pass.setDefaultColor(kesh::ColorRGBA(0.f, 0.f, 0.f, 1.f));

  if (Renderer* previous = get()) {
    // The previous renderer holds the texture "default" until it is
    // replaced; a second texture of that name would be refused.
    defaultTexture = previous->defaultTexture;
  } else {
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
  }

  static bool connected = false;
  if (!connected) {
    connected = true;
    Context::getDestroySignal().connect(&Renderer::onContextDestroyed);
  }
  return true;
}

void Renderer::onContextDestroyed() {
  if (!get())
    return;
  kesh::Log::warning("Renderer not explicitly destroyed before context destruction");
  destroy();
}

void Renderer::begin(const kesh::Vector2& resolution) {
  if (!Canvas::getCurrent()) {
    kesh::Log::error("Cannot begin without a current canvas");
    projections.push_back(false);
    return;
  }
  // The transform bit holds the matrix mode, which callers keep.
  counted::pushAttributes(GL_TRANSFORM_BIT);
  counted::matrixMode(GL_PROJECTION);
  counted::pushMatrix();
  counted::loadIdentity();
  counted::orthographic(resolution.x, resolution.y);
  counted::matrixMode(GL_MODELVIEW);
  counted::pushMatrix();
  counted::loadIdentity();
  counted::popAttributes();
  projections.push_back(true);
}

void Renderer::end() {
  if (projections.empty())
    return;
  const bool changed = projections.back();
  projections.pop_back();
  if (!changed)
    return;
  counted::pushAttributes(GL_TRANSFORM_BIT);
  counted::matrixMode(GL_PROJECTION);
  counted::popMatrix();
  counted::matrixMode(GL_MODELVIEW);
  counted::popMatrix();
  counted::popAttributes();
}

void Renderer::setColor(const kesh::ColorRGBA& color) {
  pass.setDefaultColor(color);
  if (color.a != 1.f) {
    pass.setSrcFactor(BlendFactor::SRC_ALPHA);
    pass.setDstFactor(BlendFactor::ONE_MINUS_SRC_ALPHA);
  } else {
    pass.setSrcFactor(BlendFactor::ONE);
    pass.setDstFactor(BlendFactor::ZERO);
  }
}

void Renderer::drawLine(const kesh::Vector2& start, const kesh::Vector2& end) {
  pass.apply();
  counted::begin(GL_LINES);
  counted::vertex(start.x, start.y);
  counted::vertex(end.x, end.y);
  counted::end();
}

void Renderer::drawTriangle(const kesh::Vector2& a, const kesh::Vector2& b, const kesh::Vector2& c) {
  pass.setPolygonMode(PolygonMode::LINES);
  pass.apply();
  counted::begin(GL_TRIANGLES);
  counted::vertex(a.x, a.y);
  counted::vertex(b.x, b.y);
  counted::vertex(c.x, c.y);
  counted::end();
}

void Renderer::fillTriangle(const kesh::Vector2& a, const kesh::Vector2& b, const kesh::Vector2& c) {
  pass.setPolygonMode(PolygonMode::FACES);
  pass.apply();
  counted::begin(GL_TRIANGLES);
  counted::vertex(a.x, a.y);
  counted::vertex(b.x, b.y);
  counted::vertex(c.x, c.y);
  counted::end();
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
  pass.apply();
  if (filled) {
    counted::rectangle(minX, minY, maxX, maxY);
    return;
  }
  const Canvas* canvas = Canvas::getCurrent();
  const float height = float(canvas ? canvas->getPhysicalHeight() : Context::get()->getHeight());
  const float t = std::max(1.f, std::round(pass.getLineWidth() * height / 100.f));
  counted::rectangle(minX, minY, maxX, std::min(minY + t, maxY));
  if (maxY - minY > t)
    counted::rectangle(minX, std::max(maxY - t, minY + t), maxX, maxY);
  if (maxY - minY > 2.f * t) {
    counted::rectangle(minX, minY + t, std::min(minX + t, maxX), maxY - t);
    if (maxX - minX > t)
      counted::rectangle(std::max(maxX - t, minX + t), minY + t, maxX, maxY - t);
  }
}

}  // namespace tovel::GL
