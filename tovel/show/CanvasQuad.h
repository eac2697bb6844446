#pragma once

namespace tovel::GL {
class Renderer;
}

namespace tovel::show {

// A unit square over the whole viewport of the current canvas, with
// texture coordinates from 0 to 1, for effects that fill the canvas. While
// no module has the matrices changed they are the identity, and the
// viewport is the square from -1 to 1: no projection to set up. Otherwise
// it lives in a frame of the renderer of resolution 1 by 1, from
// construction to destruction. Apply the pass between the two, then draw.
class CanvasQuad {
public:
  explicit CanvasQuad(GL::Renderer& renderer);
  ~CanvasQuad();
  CanvasQuad(const CanvasQuad&) = delete;
  CanvasQuad& operator=(const CanvasQuad&) = delete;

  void draw() const;

private:
  GL::Renderer& renderer;
  bool identity;
};

}  // namespace tovel::show
