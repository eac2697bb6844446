/*
 * Translates the typed pass choices into OpenGL enums by using each value as an index into a
 * constant table. The four toGL overloads share one bounds-checked lookup and differ only in their
 * table and fallback.
 */
#include <tovel/GL/RenderState.h>

#include <GL/gl.h>

#include <cstddef>
#include <iterator>

namespace tovel::GL {

namespace {

// Indexed by CullMode; NONE has no GL enum.
constexpr GLenum kCullModes[] = {0, GL_FRONT, GL_BACK, GL_FRONT_AND_BACK};
static_assert(std::size(kCullModes) == std::size_t(CullMode::COUNT));

constexpr GLenum kPolygonModes[] = {GL_POINT, GL_LINE, GL_FILL};
static_assert(std::size(kPolygonModes) == std::size_t(PolygonMode::COUNT));

// Entries must follow the order of BlendFactor: SRC_ALPHA is 4 and picks the fifth entry. The
// assertion below compares only the sizes, so two swapped entries would still compile.
constexpr GLenum kBlendFactors[] = {
    GL_ZERO,      GL_ONE,       GL_SRC_COLOR,           GL_DST_COLOR,           GL_SRC_ALPHA,
    GL_DST_ALPHA, GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA,
    GL_ONE_MINUS_DST_ALPHA,
};
static_assert(std::size(kBlendFactors) == std::size_t(BlendFactor::COUNT));

constexpr GLenum kCompareFunctions[] = {
    GL_NEVER, GL_ALWAYS, GL_EQUAL, GL_NOTEQUAL, GL_LESS, GL_LEQUAL, GL_GREATER, GL_GEQUAL,
};
static_assert(std::size(kCompareFunctions) == std::size_t(CompareFunction::COUNT));

template <typename Enum, std::size_t N>
unsigned lookUp(const GLenum (&table)[N], Enum value, Enum fallback) {
  // COUNT equals N, so it takes the fallback like anything larger: CullMode(7) is past the 4
  // entries and gives entry 2, GL_BACK.
  const std::size_t index = std::size_t(value);
  return table[index < N ? index : std::size_t(fallback)];
}

}  // namespace

unsigned toGL(CullMode mode) {
  return lookUp(kCullModes, mode, CullMode::BACK);
}

unsigned toGL(PolygonMode mode) {
  return lookUp(kPolygonModes, mode, PolygonMode::FACES);
}

unsigned toGL(BlendFactor factor) {
  return lookUp(kBlendFactors, factor, BlendFactor::ONE);
}

unsigned toGL(CompareFunction function) {
  return lookUp(kCompareFunctions, function, CompareFunction::LESS);
}

}  // namespace tovel::GL
