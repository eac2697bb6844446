/*
 * Maps the text of a blend key to a BlendMode, and the mode to the pair of factors the pass blends
 * with. The factor table is read by the enum's value, so the order of its rows must follow the
 * order of the modes.
 */
#include <tovel/show/Blend.h>

#include <tovel/GL/RenderPass.h>

namespace tovel::show {

using GL::BlendFactor;

BlendMode parseBlendMode(const std::string& text, bool& known) {
  known = true;
  if (text.empty())
    return BlendMode::NONE;
  if (text == "normal")
    return BlendMode::NORMAL;
  if (text == "add")
    return BlendMode::ADD;
  if (text == "multiply")
    return BlendMode::MULTIPLY;
  if (text == "screen")
    return BlendMode::SCREEN;
  known = false;
  return BlendMode::NONE;
}

void setBlendFactors(GL::RenderPass& pass, BlendMode mode) {
  struct Factors {
    BlendFactor src, dst;
  };
  // Indexed by BlendMode; every source is premultiplied.
  static constexpr Factors kFactors[] = {
      {BlendFactor::ONE, BlendFactor::ZERO},
      {BlendFactor::ONE, BlendFactor::ONE_MINUS_SRC_ALPHA},
      {BlendFactor::ONE, BlendFactor::ONE},
      {BlendFactor::DST_COLOR, BlendFactor::ONE_MINUS_SRC_ALPHA},
      {BlendFactor::ONE_MINUS_DST_COLOR, BlendFactor::ONE},
  };
  static_assert(sizeof(kFactors) / sizeof(kFactors[0]) == unsigned(BlendMode::SCREEN) + 1);
  // For MULTIPLY with s 0.5, a 1 and d 0.4 the row gives 0.5 x 0.4 + 0.4 x 0 = 0.2.
  const Factors& f = kFactors[unsigned(mode)];
  if (pass.getSrcFactor() != f.src)
    pass.setSrcFactor(f.src);
  if (pass.getDstFactor() != f.dst)
    pass.setDstFactor(f.dst);
}

}  // namespace tovel::show
