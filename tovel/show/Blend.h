#pragma once

#include <string>

namespace tovel::GL {
class RenderPass;
}

namespace tovel::show {

// How an effect's pixels meet what lies beneath them in the canvas, for
// the effects that take a "Blend" key. The source is premultiplied by its
// alpha and by the effect's opacity before it meets the canvas (s is the
// source colour, a its alpha, d the canvas):
//   normal    s + d (1 - a)
//   add       s + d
//   multiply  s d + d (1 - a)
//   screen    s + d (1 - s)
// NONE is the absence of a blend: the effect overwrites the canvas as it
// always did.
enum class BlendMode { NONE, NORMAL, ADD, MULTIPLY, SCREEN };

// "normal", "add", "multiply", "screen"; NONE for the empty text. Any
// other text is NONE with `known` false, for the caller to warn about.
BlendMode parseBlendMode(const std::string& text, bool& known);

// The pass's blend factors for the mode (ONE, ZERO for NONE).
void setBlendFactors(GL::RenderPass& pass, BlendMode mode);

}  // namespace tovel::show
