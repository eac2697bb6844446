#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovel::GL {

// One attribute of a vertex: what it is, its GL element type, where it
// starts in the vertex (bytes) and how many elements it has (1 to 4).
struct VertexComponent {
  enum Kind : std::uint32_t { POSITION = 0, TEXCOORD = 1, COLOR = 2, NORMAL = 3, GENERIC = 4 };

  // The GL element types a component can have (the values of GL_SHORT,
  // GL_INT, GL_FLOAT and GL_DOUBLE).
  static constexpr std::uint32_t SHORT = 0x1402;
  static constexpr std::uint32_t INT = 0x1404;
  static constexpr std::uint32_t FLOAT = 0x1406;
  static constexpr std::uint32_t DOUBLE = 0x140A;

  std::uint32_t kind;
  std::uint32_t type;
  std::uint32_t offset;
  std::uint32_t count;

  // Bytes of one element: 8 for double, 4 for float and int, 2 for short.
  static unsigned getElementSize(std::uint32_t type);
  // count times the element size.
  unsigned getSize() const { return count * getElementSize(type); }
};

// The layout of a vertex as an ordered list of components, written as a
// text of three-character groups: a count ("1" to "4"), a type letter
// ("d"ouble, "f"loat, "i"nt, "s"hort) and a kind letter ("v" position,
// "t" texture coordinates, "c" colour, "n" normal, "a" generic attribute),
// letters in either case. "3fv3fn2ft" is three floats of position, three
// of normal and two of texture coordinates, 32 bytes. Components lie in
// text order without gaps.
class VertexFormat {
public:
  // A format without components (size 0).
  VertexFormat() = default;
  // Parses the text; throws Exception "Invalid vertex format
  // specification" (after parse has logged why) when it is not valid.
  explicit VertexFormat(const std::string& specification);

  // Appends the text's components after those already present. False,
  // with the reason logged as an error where there is one, when the text
  // is invalid; the format is then left as it was. The empty text is
  // valid and adds nothing. Position, colour and normal may appear once
  // each, texture coordinates any number of times (one set per unit).
  bool parse(const std::string& specification);

  // Bytes of one vertex.
  unsigned getSize() const { return size; }
  unsigned getComponentCount() const { return unsigned(components.size()); }
  // index below getComponentCount().
  const VertexComponent& getComponent(unsigned index) const { return components[index]; }
  // The first component of that kind, or null.
  const VertexComponent* findComponent(std::uint32_t kind) const;

  // The text that parses into this format ("3fv3fn2ft").
  std::string asString() const;

  bool operator==(const VertexFormat& other) const;

  // Formats built at program start.
  static const VertexFormat V3F;         // "3fv"
  static const VertexFormat N3F_V3F;     // "3fn3fv"
  static const VertexFormat T2F_V2F;     // "2ft2fv"
  static const VertexFormat T2F_V3F;     // "2ft3fv"
  static const VertexFormat C4F_T2F_V3F; // "4fc2ft3fv"

private:
  std::vector<VertexComponent> components;
  unsigned size = 0;
};

}  // namespace tovel::GL
