/*
 * Turns a short text into a list of vertex components with byte offsets, and back again. Parsing
 * works on a copy of the list and a running offset, and stores both only when the whole text has
 * passed, so components and size stay in step. Lookup, text output and comparison then just walk
 * the stored list.
 */
#include <tovel/GL/VertexFormat.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>

#include <GL/glew.h>

namespace tovel::GL {

// The header spells these values out to do without a GL header; a mismatch with the real enums
// stops the build here.
static_assert(VertexComponent::SHORT == GL_SHORT && VertexComponent::INT == GL_INT &&
              VertexComponent::FLOAT == GL_FLOAT && VertexComponent::DOUBLE == GL_DOUBLE);

namespace {

// Handles ASCII letters only and so does not depend on the locale, unlike std::tolower.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool typeOf(char letter, std::uint32_t& type) {
  switch (lower(letter)) {
    case 'd': type = VertexComponent::DOUBLE; return true;
    case 'f': type = VertexComponent::FLOAT; return true;
    case 'i': type = VertexComponent::INT; return true;
    case 's': type = VertexComponent::SHORT; return true;
    default: return false;
  }
}

bool kindOf(char letter, std::uint32_t& kind) {
  switch (lower(letter)) {
    case 'v': kind = VertexComponent::POSITION; return true;
    case 't': kind = VertexComponent::TEXCOORD; return true;
    case 'c': kind = VertexComponent::COLOR; return true;
    case 'n': kind = VertexComponent::NORMAL; return true;
    case 'a': kind = VertexComponent::GENERIC; return true;
    default: return false;
  }
}

}  // namespace

// An unknown type counts as 0 bytes, so a component of such a type would take no room. Types set
// by parse come from typeOf and have a size.
unsigned VertexComponent::getElementSize(std::uint32_t type) {
  switch (type) {
    case DOUBLE: return 8;
    case FLOAT:
    case INT: return 4;
    case SHORT: return 2;
    default: return 0;
  }
}

// These are built during static initialization, so the initializers of statics in other source
// files must not rely on them being ready. Offsets follow the text: in "4fc2ft3fv" colour starts
// at 0, texture coordinates at 16 and position at 24, 36 bytes in all.
const VertexFormat VertexFormat::V3F("3fv");
const VertexFormat VertexFormat::N3F_V3F("3fn3fv");
const VertexFormat VertexFormat::T2F_V2F("2ft2fv");
const VertexFormat VertexFormat::T2F_V3F("2ft3fv");
const VertexFormat VertexFormat::C4F_T2F_V3F("4fc2ft3fv");

VertexFormat::VertexFormat(const std::string& specification) {
  if (!parse(specification))
    throw kesh::Exception("Invalid vertex format specification");
}

bool VertexFormat::parse(const std::string& specification) {
  // Built aside and kept only when the whole text is valid.
  std::vector<VertexComponent> result = components;
  // Starts at the present size so that a second parse appends: "2ft" parsed into a "3fv" format
  // lands at offset 12 and brings the size to 20.
  unsigned offset = size;

  for (std::size_t i = 0; i < specification.size(); i += 3) {
    const char digit = specification[i];
    if (digit < '1' || digit > '4') {
      kesh::Log::error("Invalid vertex component element count");
      return false;
    }
    VertexComponent component;
    component.count = std::uint32_t(digit - '0');
    component.offset = offset;
    // The loop steps by whole groups, so a text may end inside one. Both later characters are
    // checked before they are read: "3" stops here, "3f" at the next check.
    if (i + 1 == specification.size()) {
      kesh::Log::error("Unexpected end of vertex format specification");
      return false;
    }
    if (!typeOf(specification[i + 1], component.type))
      return false;
    if (i + 2 == specification.size()) {
      kesh::Log::error("Unexpected end of vertex format specification");
      return false;
    }
    if (!kindOf(specification[i + 2], component.kind)) {
      kesh::Log::error("Invalid vertex component kind");
      return false;
    }

    if (component.kind == VertexComponent::GENERIC) {
      if (component.count < 1 || component.count > 4) {
        kesh::Log::error("Generic vertex components must have between 1 and 4 elements");
        return false;
      }
    } else {
      // The digit check has already limited the count to 1 to 4, so what this turns away is a
      // count of 1: "1fv" fails while the generic "1fa" passes.
      if (component.count < 2 || component.count > 4) {
        kesh::Log::error("Regular vertex components must have between 2 and 4 elements");
        return false;
      }
      if (component.kind != VertexComponent::TEXCOORD) {
        // The copied list includes components from earlier parse calls, so adding "3fv" to a
        // format that already has a position fails too. Generic components skip this check and may
        // repeat.
        for (const VertexComponent& other : result) {
          if (other.kind == component.kind) {
            kesh::Log::error("Invalid duplicate regular vertex component");
            return false;
          }
        }
      }
    }
    result.push_back(component);
    offset += component.getSize();
  }

  // Nothing below can fail, so the list and its size change together.
  components = std::move(result);
  size = offset;
  return true;
}

const VertexComponent* VertexFormat::findComponent(std::uint32_t kind) const {
  for (const VertexComponent& component : components)
    if (component.kind == kind)
      return &component;
  return nullptr;
}

std::string VertexFormat::asString() const {
  static const char KINDS[] = {'v', 't', 'c', 'n', 'a'};
  // The kind serves as the index into KINDS, so the letters must stand in enum order. The
  // assertion catches a changed length but not a changed order.
  static_assert(sizeof(KINDS) == VertexComponent::GENERIC + 1);
  std::string text;
  for (const VertexComponent& component : components) {
    text += char('0' + component.count);
    switch (component.type) {
      case VertexComponent::SHORT: text += 's'; break;
      case VertexComponent::INT: text += 'i'; break;
      case VertexComponent::FLOAT: text += 'f'; break;
      // Parsed components have one of four types, which leaves double for this branch.
      default: text += 'd'; break;
    }
    text += KINDS[component.kind];
  }
  return text;
}

// Order counts: "3fn3fv" and "3fv3fn" have the same size but are not equal. The size needs no
// comparison, as it follows from the last component's offset, type and count.
bool VertexFormat::operator==(const VertexFormat& other) const {
  if (components.size() != other.components.size())
    return false;
  for (std::size_t i = 0; i < components.size(); i++) {
    const VertexComponent& a = components[i];
    const VertexComponent& b = other.components[i];
    if (a.kind != b.kind || a.type != b.type || a.offset != b.offset || a.count != b.count)
      return false;
  }
  return true;
}

}  // namespace tovel::GL
