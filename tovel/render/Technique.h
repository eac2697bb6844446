#pragma once

#include <tovel/GL/RenderPass.h>

#include <list>
#include <string>

namespace tovel::render {

// One way of drawing a surface: an ordered list of render passes, each
// drawn over the previous one, with a quality rating that ranks it
// against the other techniques of its style. Owned by its style.
class Technique {
public:
  explicit Technique(const std::string& name = std::string());
  Technique(const Technique&) = delete;
  Technique& operator=(const Technique&) = delete;

  // Appends a pass with default state. A non-empty name already used by
  // a pass of this technique throws Exception "Duplicate render pass
  // name". The reference stays valid while the technique lives.
  GL::RenderPass& createPass(const std::string& name = std::string());
  // Null for an empty name or no match.
  GL::RenderPass* findPass(const std::string& name);
  unsigned getPassCount() const { return unsigned(passes.size()); }
  // index below getPassCount(); walks the list, so cheap only for the
  // few passes a technique has.
  GL::RenderPass& getPass(unsigned index);
  const GL::RenderPass& getPass(unsigned index) const;
  std::list<GL::RenderPass>& getPasses() { return passes; }
  const std::list<GL::RenderPass>& getPasses() const { return passes; }

  // True when every pass can be drawn by the current context: each
  // layer's texture unit exists, and a pass with a GLSL program needs
  // GLSL support. False without a context.
  bool isCompatible() const;

  const std::string& getName() const { return name; }
  // 1 for a technique made in code; styles read from files carry their own.
  float getQuality() const { return quality; }
  void setQuality(float newQuality) { quality = newQuality; }

private:
  // A list so that references to passes stay valid while passes are added.
  std::list<GL::RenderPass> passes;
  std::string name;
  float quality = 1.f;
};

}  // namespace tovel::render
