#pragma once

#include <tovel/GL/Canvas.h>
#include <tovel/GL/RenderPass.h>
#include <tovel/GL/Texture.h>

#include <kesh/Color.h>
#include <kesh/Rectangle.h>
#include <kesh/Ref.h>
#include <kesh/Ptr.h>
#include <kesh/Trackable.h>
#include <kesh/Vector.h>

#include <vector>

namespace tovel::GL {

// Immediate two-dimensional drawing in pixels of the current canvas:
// lines, triangles and rectangles in one solid colour, and textured
// rectangles (glyphs), drawn through the one render pass it owns. Also owns
// the texture "default", a 2 by 2 magenta and green checkerboard that
// stands in for missing textures.
//
// Between begin() and end() nothing is sent as it is drawn: every
// primitive is appended to one per-frame vertex array, sorted into draw
// commands by what tells them apart (texture, lines or faces, outline
// mode, line width, blending, scissor box). A primitive joins the latest
// command of its kind unless something drawn since covers the same
// pixels, so the order in which overlapping things blend is kept. The
// canvas's clip areas are held meanwhile (Canvas::holdScissor): under a
// pixel projection over the whole canvas, rectangles are cut to the clip
// box on the CPU, and lines and triangles that stay inside it need no
// scissor of their own; the rest carry their clip box as a scissor change
// between draw calls. end() and flush() send the whole batch: one
// upload (into a buffer object where the context has them) and one draw
// call per command. Outside begin() and end() each primitive is sent at
// once.
//
// Made right after the context and destroyed before it, by its owner
// (tovel::Session); get() is the current one, never owning.
//
//   Renderer& r = *Renderer::get();
//   r.begin(Vector2(float(canvas.getPhysicalWidth()), float(canvas.getPhysicalHeight())));
//   r.setColor(ColorRGBA(1, 0, 0, 1));
//   r.fillRectangle(Rectangle(10, 10, 100, 20));
//   r.end();
class Renderer : public kesh::Trackable {
public:
  ~Renderer() override;
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Builds a renderer on the current context and makes it current. Null,
  // with the reason logged, without a context or when the default texture
  // cannot be made.
  [[nodiscard]] static kesh::Ptr<Renderer> create();
  // The current renderer, or null.
  static Renderer* get() { return current; }

  // Projects x from 0 to resolution.x and y from 0 to resolution.y over
  // the current canvas (origin bottom left) until the matching end().
  // Callers pass the canvas's physical size for pixel units. While the
  // matrices are the identity (StateCache::areMatricesIdentity) it sends
  // nothing: what is drawn through the renderer goes out in clip
  // coordinates, and direct GL drawing asks for the projection first
  // (requireProjection). Without a
  // current canvas it logs "Cannot begin without a current canvas",
  // changes nothing, and the matching end() does nothing either.
  void begin(const kesh::Vector2& resolution);
  // Sends what was drawn since begin() and restores the projection and
  // model-view matrices of the matching begin() where it set them;
  // nothing without one.
  void end();
  // Sends what was drawn so far and leaves OpenGL's scissor on the top of
  // the current canvas's clip stack. Code that draws by other means
  // between begin() and end() calls it first.
  void flush();
  // Code that draws through OpenGL itself between begin() and end(), in
  // the frame's units, calls this first: begin() leaves the matrices alone
  // while they are the identity and places what it is given in clip
  // coordinates, and this sets the frame's projection up after all (until
  // its end()). Nothing outside a frame or once projected.
  void requireProjection();

  // A colour with alpha below 1 blends over what is drawn.
  void setColor(const kesh::ColorRGBA& color);
  const kesh::ColorRGBA& getColor() const { return color; }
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
  // The area from (x0, y0) to (x1, y1) filled with the texture's area from
  // (s0, t0) to (s1, t1), modulated by the colour and alpha-blended, the
  // texture sampled as glyph atlases are: nearest texel, clamped, not
  // repeated. Edges on whole pixels map texels one to one.
  void fillTexturedRectangle(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1,
                             Texture& texture);

  // A texel of an alpha texture that is fully opaque: solid primitives
  // are drawn with it, so that they share the draw calls of text in that
  // texture. The look is the same: an opaque texel modulates by one.
  // Null: solid primitives are drawn untextured.
  void setSolidTexel(Texture* texture, float s, float t);

  // Its fields stay in force for every primitive drawn after they are set.
  RenderPass& getPass() { return pass; }
  Texture& getDefaultTexture() { return *defaultTexture; }

private:
  // The layout of GL_T2F_C4F_N3F_V3F, so that one call sets up every
  // array; the normal is unused (lighting is off).
  struct Vertex {
    float s, t, r, g, b, a, nx, ny, nz, x, y, z;
  };
  // What tells two draw calls apart.
  struct Key {
    Texture* texture = nullptr;
    bool lines = false;        // GL_LINES, else GL_TRIANGLES
    bool outline = false;      // triangles drawn as their edges
    bool blending = false;
    bool scissored = false;    // else the scissor test is off
    float lineWidth = 0.f;     // the pass's value
    PixelBox scissor;
    bool operator==(const Key&) const = default;
  };
  // Pixels a command may touch, for keeping overlapping draws in order.
  struct Bounds {
    float x0, y0, x1, y1;
  };
  struct Command {
    Key key;
    Bounds bounds;
    std::vector<Vertex> vertices;
  };
  // What a begin() set up.
  struct Frame {
    bool projected = false;
    // The canvas's clip box when the frame began: every box pushed since
    // lies inside it.
    bool scissorEnabled = false;
    PixelBox scissor;
    Canvas* canvas = nullptr;
    // Vertex units are the canvas's pixels: clip boxes apply to them.
    bool pixels = false;
    // The matrices were the identity at begin(): vertices go out in clip
    // coordinates, scaled from the resolution, and the matrices are not
    // touched at all.
    bool clip = false;
    float clipScaleX = 0.f, clipScaleY = 0.f;
    kesh::Vector2 resolution;
  };

  Renderer() = default;
  [[nodiscard]] bool init();
  void drawRectangle(const kesh::Rectangle& rectangle, bool filled);
  // Appends a solid or textured rectangle, cut to the clip box where the
  // frame is in pixels.
  void addRectangle(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1,
                    Texture* texture);
  // Appends lines (pairs) or triangles (triples) of solid vertices.
  void addPrimitive(const kesh::Vector2* points, unsigned count, bool lines, bool outline);
  Key makeKey(Texture* texture, bool lines, bool outline) const;
  std::vector<Vertex>& commandFor(const Key& key, const Bounds& bounds);
  void send(const Key& key, const Vertex* vertices, std::size_t count);
  void sendScissor(bool enabled, const PixelBox& box);
  Vertex vertex(float x, float y, float s, float t) const {
    if (clipScaleX != 0.f) {
      x = x * clipScaleX - 1.f;
      y = y * clipScaleY - 1.f;
    }
    return Vertex{s, t, color.r, color.g, color.b, color.a, 0.f, 0.f, 1.f, x, y, 0.f};
  }
  // The clip scale of the innermost frame; 0 outside clip frames.
  void followInnermostFrame();
  // Pushes the matrices of a frame of that resolution.
  void project(const kesh::Vector2& resolution);

  static Renderer* current;

  RenderPass pass;
  kesh::Ref<Texture> defaultTexture;
  // One entry per begin() not yet ended.
  std::vector<Frame> frames;
  kesh::ColorRGBA color = kesh::ColorRGBA(0.f, 0.f, 0.f, 1.f);
  kesh::Ref<Texture> solidTexture;
  float solidS = 0.f, solidT = 0.f;

  // The batch. Commands past commandCount keep their storage for the
  // next frame.
  std::vector<Command> commands;
  std::size_t commandCount = 0;
  std::vector<Vertex> upload;
  float clipScaleX = 0.f, clipScaleY = 0.f;
  // The passes the batch is sent with: untextured, and with one layer
  // sampling like a glyph atlas.
  RenderPass plainPass;
  RenderPass texturedPass;
  bool bufferObjects = false;
  unsigned buffer = 0;
};

}  // namespace tovel::GL
