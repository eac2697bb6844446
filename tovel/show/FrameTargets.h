#pragma once

#include <tovel/GL/Texture.h>

#include <kesh/Ptr.h>
#include <kesh/Ref.h>

namespace tovel::GL {
class Canvas;
class FramebufferCanvas;
}  // namespace tovel::GL

namespace tovel::show {

// The two textures an effect draws into when its result is kept from
// frame to frame: the current one it draws into and the previous one,
// its result at the last frame of another time. Made at the first need and
// again only when the size or the format changes (both then start clear),
// never per frame; frames swap the two names, not their pixels.
//
// A frame is one show time: advance() with the time it draws swaps only
// when the time differs from the last, so a paused preview that draws the
// same time again draws from the same previous frame and gets the same
// pixels.
//
// Made with a count of 1 it holds the current texture alone, for an
// effect that keeps nothing from frame to frame: the previous one is then
// the current one and advance() never swaps.
class FrameTargets {
public:
  explicit FrameTargets(unsigned count = 2);
  ~FrameTargets();
  FrameTargets(const FrameTargets&) = delete;
  FrameTargets& operator=(const FrameTargets&) = delete;

  // Makes the pair for that size and format unless it has them already;
  // new textures are cleared to transparent black. False, logged by the
  // GL layer, when they cannot be made: the pair is then empty.
  bool ensure(unsigned width, unsigned height, GL::Texture::TargetFormat format);
  bool exists() const { return canvases[0] != nullptr; }
  unsigned getWidth() const;
  unsigned getHeight() const;

  // A frame at `time` begins: a time other than the last one's makes the
  // current texture the previous one. Returns whether it swapped.
  bool advance(double time);
  // Both textures to transparent black, and no time is the last one: the
  // next frame starts from clear. Inside a canvas or outside any.
  void clear();

  GL::Texture* getCurrent() const;
  GL::Texture* getPrevious() const;
  GL::FramebufferCanvas& getCurrentCanvas() const { return *canvases[front]; }

private:
  void clearTextures();

  kesh::Ref<GL::Texture> textures[2];
  kesh::Ptr<GL::FramebufferCanvas> canvases[2];
  GL::Texture::TargetFormat format = GL::Texture::TargetFormat::RGBA8;
  unsigned count;
  unsigned front = 0;
  bool timeKnown = false;
  double lastTime = 0.0;
};

// Begins `canvas` inside the current canvas, or alone outside any, and
// ends it so again: drawing into a target from anywhere in a frame.
class TargetScope {
public:
  explicit TargetScope(GL::Canvas& canvas);
  ~TargetScope();
  TargetScope(const TargetScope&) = delete;
  TargetScope& operator=(const TargetScope&) = delete;

private:
  GL::Canvas& canvas;
  bool inside;
};

}  // namespace tovel::show
