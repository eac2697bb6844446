#pragma once

#include <tovel/show/Compositor.h>
#include <tovel/show/Effect.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/FrameTargets.h>
#include <tovel/show/StringProperty.h>

#include <string>

namespace tovel::show {

// The effect "Layer": its children draw into a texture of its own instead
// of the canvas, which is then drawn into the canvas with a blend and an
// opacity, or only read by shaders (an input naming the layer).
//
// Keys: "Size" is empty for the canvas's size (its viewport in pixels), a
// number for a scale of it ("0.5": half the size each way, rounded, at
// least one pixel) or "WxH" for a fixed size ("256x256"). "Format" is
// "rgba8" (the default: a byte per channel) or "rgba16f" (a half float
// per channel, which keeps values above 1). "Blend" is "normal" (the
// default), "add", "multiply", "screen" (Blend.h), or "none": not drawn,
// only read. "Opacity" scales the layer, 0 to 1 (default 1).
//
// The texture starts each frame transparent black; the children draw
// over it as they would over a canvas. A layer keeps its result of the
// last frame drawn at another time: a reader inside the layer, or one
// drawn before it in the frame, sees that previous frame; one drawn after
// it sees this frame's. Each starts clear when the layer restarts. The
// textures are made at the first frame and again only when the size or
// format changes.
class LayerEffect : public Effect {
public:
  LayerEffect(EffectType& type, const std::string& name);
  ~LayerEffect() override;

  void prepare() override;
  void render() override;
  void restart() override;

  // The texture a reader gets now: this frame's once the layer drew in
  // it, else the previous frame's; null while the layer is inactive or
  // has not drawn yet.
  GL::Texture* getOutput() const;
  // Whether the layer drew in the current frame.
  bool isDrawn() const { return drawn; }

  // The texture size for a canvas viewport of width by height pixels at
  // `time`; false (the canvas's size is given) for a "Size" key that is no
  // size.
  bool findSize(double time, unsigned width, unsigned height, unsigned& outWidth, unsigned& outHeight) const;
  // Parses a "Size" text: scale set (fixed 0) for a number, fixed sizes
  // for "WxH", all zero for the empty text. False for anything else.
  static bool parseSize(const std::string& text, float& scale, unsigned& fixedWidth, unsigned& fixedHeight);

private:
  StringProperty size{"Size", *this};
  StringProperty format{"Format", *this};
  StringProperty blend{"Blend", *this};
  FloatProperty opacity{"Opacity", *this, 0.f, 1.f, 1.f};
  FrameTargets targets;
  Compositor compositor;
  bool drawn = false;
  bool clearPending = false;
  // The last text warned about, so that a bad key is logged once.
  std::string warned;
};

}  // namespace tovel::show
