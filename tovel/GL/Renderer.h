#pragma once

#include <tovel/GL/RenderPass.h>
#include <tovel/GL/Texture.h>

#include <kesh/Color.h>
#include <kesh/Rectangle.h>
#include <kesh/Ref.h>
#include <kesh/Singleton.h>
#include <kesh/Trackable.h>
#include <kesh/Vector.h>

#include <vector>

namespace tovel::GL {

// Immediate two-dimensional drawing in pixels of the current canvas:
// lines, triangles and rectangles in one solid colour, drawn through the
// one render pass it owns. Also owns the texture "default", a 2 by 2
// magenta and green checkerboard that stands in for missing textures.
//
// Created right after the context and destroyed before it; a context that
// goes first takes the renderer with it (with a warning).
//
//   Renderer& r = *Renderer::get();
//   r.begin(Vector2(float(canvas.getPhysicalWidth()), float(canvas.getPhysicalHeight())));
//   r.setColor(ColorRGBA(1, 0, 0, 1));
//   r.fillRectangle(Rectangle(10, 10, 100, 20));
//   r.end();
class Renderer : public kesh::Trackable, public kesh::Singleton<Renderer> {
public:
  ~Renderer() override;
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Builds a renderer and installs it, replacing any previous one. False,
  // with the reason logged, without a context or when the default texture
  // cannot be made.
  [[nodiscard]] static bool create();

  // Projects x from 0 to resolution.x and y from 0 to resolution.y over
  // the current canvas (origin bottom left) until the matching end().
  // Callers pass the canvas's physical size for pixel units. Without a
  // current canvas it logs "Cannot begin without a current canvas",
  // changes nothing, and the matching end() does nothing either.
  void begin(const kesh::Vector2& resolution);
  // Restores the projection and model-view matrices of the matching
  // begin(); nothing without one.
  void end();

  // A colour with alpha below 1 blends over what is drawn.
  void setColor(const kesh::ColorRGBA& color);
  void drawLine(const kesh::Vector2& start, const kesh::Vector2& end);
  void drawTriangle(const kesh::Vector2& a, const kesh::Vector2& b, const kesh::Vector2& c);
  void fillTriangle(const kesh::Vector2& a, const kesh::Vector2& b, const kesh::Vector2& c);
  // Rectangles may have negative sizes. Under a pixel projection, a filled
  // rectangle (x, y, w, h) covers exactly the pixel columns x to x + w - 1
  // and rows y to y + h - 1 (whole coordinates); the outline is the border
  // of that area, as many pixels thick as the pass's lines are wide (at
  // least one). Less than one pixel across draws nothing.
  void drawRectangle(const kesh::Rectangle& rectangle);
  void fillRectangle(const kesh::Rectangle& rectangle);

  // Its fields stay in force for every primitive drawn after they are set.
  RenderPass& getPass() { return pass; }
  Texture& getDefaultTexture() { return *defaultTexture; }

private:
  Renderer() = default;
  [[nodiscard]] bool init();
  void drawRectangle(const kesh::Rectangle& rectangle, bool filled);
  static void onContextDestroyed();

  RenderPass pass;
  kesh::Ref<Texture> defaultTexture;
  // One entry per begin() not yet ended: whether it changed the matrices.
  std::vector<bool> projections;
};

}  // namespace tovel::GL
