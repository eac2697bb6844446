#pragma once

namespace tovel::GL {
class ShaderProgram;
}

namespace tovel::show {

// The program of that name, made the first time from `fragmentText` and a
// vertex shader that passes the position (fixed-function transform), the
// first texture coordinates and the colour through: for the effects' own
// small programs over quads and glyphs. Wrap the result in a Ref at once
// (GL::ShaderProgram::createInstance): a program found alive is held by the
// passes that use it, a new one by the caller alone. Null when it cannot
// be built (logged by the GL layer).
[[nodiscard]] GL::ShaderProgram* findPassThroughProgram(const char* name, const char* fragmentText);

}  // namespace tovel::show
