/*
 * Reads render styles from XML and writes them back. Reading is driven by element events: begin()
 * notes the name, onBeginElement() builds the style and keeps the technique, pass and layer being
 * filled as raw pointers, onEndElement() drops them again, and finish() hands the style over. An
 * element whose parent pointer is null is ignored, which is also how the rest of a dropped
 * technique gets skipped. Writing walks a finished style and produces the same elements, leaving
 * out pass settings that equal the defaults. Both directions share the name tables.
 */
#include <tovel/render/StyleCodec.h>

#include <tovel/GL/Context.h>
#include <tovel/GL/RenderPass.h>
#include <tovel/GL/ShaderProgram.h>
#include <tovel/GL/Texture.h>
#include <tovel/GL/TextureLayer.h>

#include <kesh/Exception.h>
#include <kesh/Log.h>

#include <GL/gl.h>

#include <cstddef>
#include <iterator>

namespace tovel::render {

namespace {

// The file format's names for the render state's values, indexed by the
// enum.
constexpr const char* kCullModes[] = {"none", "front", "back", "both"};
// Checks the length only: the order of the names must be kept in step with the enum by hand, since
// a name's index is its value.
static_assert(std::size(kCullModes) == std::size_t(GL::CullMode::COUNT));

constexpr const char* kPolygonModes[] = {"points", "lines", "faces"};
static_assert(std::size(kPolygonModes) == std::size_t(GL::PolygonMode::COUNT));

// A name's position is the value it reads as: "src alpha" gives 4 and "one minus src alpha" gives
// 8, so a new factor needs its name at the position it has in the enum.
constexpr const char* kBlendFactors[] = {
    "zero",
    "one",
    "src color",
    "dst color",
    "src alpha",
    "dst alpha",
    "one minus src color",
    "one minus dst color",
    "one minus src alpha",
    "one minus dst alpha",
};
static_assert(std::size(kBlendFactors) == std::size_t(GL::BlendFactor::COUNT));

constexpr const char* kFunctions[] = {
    "never", "always", "equal", "not equal", "lesser", "lesser or equal", "greater", "greater or equal",
};
static_assert(std::size(kFunctions) == std::size_t(GL::CompareFunction::COUNT));

// The file format's names for the GL values of texture layers. The writer
// looks values up in the same tables in reverse.
struct NamedValue {
  const char* name;
  unsigned value;
};

constexpr NamedValue kCombineModes[] = {
    {"replace", GL_REPLACE}, {"modulate", GL_MODULATE}, {"decal", GL_DECAL}, {"blend", GL_BLEND}};

// Serves both the min and the mag attribute of a filter element.
constexpr NamedValue kFilters[] = {
    {"nearest", GL_NEAREST},
    {"linear", GL_LINEAR},
    {"nearest mipmap nearest", GL_NEAREST_MIPMAP_NEAREST},
    {"nearest mipmap linear", GL_NEAREST_MIPMAP_LINEAR},
    {"linear mipmap nearest", GL_LINEAR_MIPMAP_NEAREST},
    {"linear mipmap linear", GL_LINEAR_MIPMAP_LINEAR},
};

// A layer holding another value, such as GL_CLAMP_TO_EDGE, cannot be written: nameOf() throws for
// it.
constexpr NamedValue kAddressModes[] = {{"wrap", GL_REPEAT}, {"clamp", GL_CLAMP}};

// The match is exact, case and spaces included. On a miss, value is left as it was, so callers may
// use it only after true.
template <std::size_t N>
bool lookUp(const NamedValue (&table)[N], const std::string& name, unsigned& value) {
  for (const NamedValue& entry : table) {
    if (name == entry.name) {
      value = entry.value;
      return true;
    }
  }
  return false;
}

// For the tables whose index is the value: "back" is found at index 2 of kCullModes and becomes
// CullMode(2).
template <typename Enum, std::size_t N>
bool lookUp(const char* const (&names)[N], const std::string& name, Enum& value) {
  for (std::size_t i = 0; i < N; ++i) {
    if (name == names[i]) {
      value = Enum(i);
      return true;
    }
  }
  return false;
}

// Both throw, so that a value set in code that the format cannot name
// makes the write fail instead of producing a file that reads differently.
[[noreturn]] void unnamed() {
  throw kesh::Exception("Value has no name in the render style format");
}

template <std::size_t N>
const char* nameOf(const NamedValue (&table)[N], unsigned value) {
  for (const NamedValue& entry : table)
    if (entry.value == value)
      return entry.name;
  unnamed();
}

template <typename Enum, std::size_t N>
const char* nameOf(const char* const (&names)[N], Enum value) {
  // The cast to an unsigned type turns a negative value into a huge one, so this one test covers
  // both ends of the table.
  if (std::size_t(value) >= N)
    unnamed();
  return names[std::size_t(value)];
}

}  // namespace

StyleCodec::StyleCodec() : kesh::XML::Codec<Style>("XML render style codec") {
  addSuffix("style");
}

// The raw pointers point into the style: they go with it.
void StyleCodec::clear() {
  technique = nullptr;
  pass = nullptr;
  layer = nullptr;
  styleOpen = false;
  style.reset();
  styleName.clear();
}

void StyleCodec::begin(const std::string& name) {
  styleName = name;
}

// A file without a style element ends here with null, and so does one whose techniques were all
// dropped for want of GLSL. On success ownership passes to the caller.
Style* StyleCodec::finish(const std::string& name) {
  if (!style || style->getTechniqueCount() == 0) {
    kesh::Log::error("No valid techniques found in render style %s", name.c_str());
    return nullptr;
  }
  return style.release();
}

bool StyleCodec::onBeginElement(const std::string& name) {
  if (name == "style") {
    // The pointer is still set after the closing tag, so a second style is refused even when it
    // follows the first instead of nesting in it.
    if (style) {
      kesh::Log::error("Only one render style per file allowed");
      return false;
    }
    // write() puts out the same number; the two must change together.
    if (readInteger("version") != 3) {
      kesh::Log::error("Render style XML format version mismatch");
      return false;
    }
    style = new Style(styleName);
    styleOpen = true;
    return true;
  }
  // Elements outside the style are skipped without an error.
  if (!styleOpen)
    return true;

  if (name == "technique") {
    // A non-empty name used twice in one file makes createTechnique() throw.
    technique = &style->createTechnique(readString("name"));
    // Without the attribute the quality is 0, not the 1 of a technique created in code, so such a
    // technique loses to a compatible one of positive quality.
    technique->setQuality(readFloat("quality", 0.f));
    pass = nullptr;
    layer = nullptr;
    return true;
  }
  if (!technique)
    return true;

  if (name == "pass") {
    pass = &technique->createPass(readString("name"));
    layer = nullptr;
    return true;
  }
  if (!pass)
    return true;

  // These four configure the open texture layer. Without one they fall through to
  // beginPassElement(), which has no branch for them and ignores them.
  if (layer && (name == "combine" || name == "mapping" || name == "filter" || name == "address"))
    return beginLayerElement(name);
  return beginPassElement(name);
}

// Applies one element to the current pass. For switches, blend factors, functions and modes, an
// attribute left out keeps what the pass already has, while a name missing from the tables is
// logged and reported as failure. Unknown elements are accepted and change nothing.
bool StyleCodec::beginPassElement(const std::string& name) {
  using kesh::Log;

  if (name == "lighting") {
    pass->setLit(readBoolean("enabled", pass->isLit()));
  } else if (name == "blending") {
    GL::BlendFactor factor;
    // Either factor may be given alone; the other stays as it was.
    const std::string src = readString("src");
    if (!src.empty()) {
      if (!lookUp(kBlendFactors, src, factor)) {
        Log::error("Invalid blend factor name %s", src.c_str());
        return false;
      }
      pass->setSrcFactor(factor);
    }
    const std::string dst = readString("dst");
    if (!dst.empty()) {
      if (!lookUp(kBlendFactors, dst, factor)) {
        Log::error("Invalid blend factor name %s", dst.c_str());
        return false;
      }
      pass->setDstFactor(factor);
    }
  } else if (name == "color") {
    pass->setColorWriting(readBoolean("writing", pass->isColorWriting()));
  } else if (name == "depth") {
    pass->setDepthTesting(readBoolean("testing", pass->isDepthTesting()));
    pass->setDepthWriting(readBoolean("writing", pass->isDepthWriting()));
    const std::string function = readString("function");
    if (!function.empty()) {
      GL::CompareFunction value;
      if (!lookUp(kFunctions, function, value)) {
        Log::error("Invalid depth test function name %s", function.c_str());
        return false;
      }
      pass->setDepthFunction(value);
    }
  } else if (name == "alpha") {
    const std::string function = readString("function");
    if (!function.empty()) {
      GL::CompareFunction value;
      if (!lookUp(kFunctions, function, value)) {
        Log::error("Invalid alpha test function name %s", function.c_str());
        return false;
      }
      pass->setAlphaFunction(value);
    }
  } else if (name == "line") {
    pass->setLineWidth(readFloat("width", 0.f));
  } else if (name == "polygon") {
    const std::string mode = readString("mode");
    if (!mode.empty()) {
      GL::PolygonMode value;
      if (!lookUp(kPolygonModes, mode, value)) {
        Log::error("Invalid polygon mode %s", mode.c_str());
        return false;
      }
      pass->setPolygonMode(value);
    }
    const std::string cull = readString("cull");
    if (!cull.empty()) {
      GL::CullMode value;
      if (!lookUp(kCullModes, cull, value)) {
        Log::error("Invalid cull mode %s", cull.c_str());
        return false;
      }
      pass->setCullMode(value);
    }
  } else if (name == "default") {
    // Starts from the pass's present colour, so whatever readColor() does not set stays unchanged.
    // The other colour elements work the same way.
    kesh::ColorRGBA color = pass->getDefaultColor();
    readColor(color);
    pass->setDefaultColor(color);
  } else if (name == "ambient") {
    kesh::ColorRGBA color = pass->getAmbientColor();
    readColor(color);
    pass->setAmbientColor(color);
  } else if (name == "diffuse") {
    kesh::ColorRGBA color = pass->getDiffuseColor();
    readColor(color);
    pass->setDiffuseColor(color);
  } else if (name == "specular") {
    kesh::ColorRGBA color = pass->getSpecularColor();
    readColor(color);
    pass->setSpecularColor(color);
    pass->setShininess(readFloat("shininess", pass->getShininess()));
  } else if (name == "texture") {
    const std::string textureName = readString("name");
    if (textureName.empty())
      return true;
    // A texture that can be found under this name is shared; only otherwise is it read.
    kesh::Ref<GL::Texture> texture = GL::Texture::find(textureName);
    if (!texture)
      texture = GL::Texture::readInstance(textureName);
    if (!texture)
      return false;
    // This layer becomes the target of the combine, mapping, filter and address elements that
    // follow, until the texture element ends.
    layer = &pass->createTextureLayer();
    layer->setTexture(texture.get());
    layer->setSamplerName(readString("sampler"));
  } else if (name == "shader-program") {
    const std::string programName = readString("name");
    if (programName.empty())
      return true;
    // Only the technique is given up, not the style, so one file can hold a GLSL technique and a
    // fixed-function fallback.
    if (!GL::Context::hasGLSLPrograms()) {
      // Logged before the removal, while the count is still this technique's one-based position
      // among those kept.
      Log::warning("GLSL not supported by current context; skipping technique %u in render style %s",
                   style->getTechniqueCount(), styleName.c_str());
      style->destroyTechnique(*technique);
      // The cursors point at or into the technique just destroyed. With them null, the rest of its
      // elements are ignored until the next technique begins.
      technique = nullptr;
      pass = nullptr;
      layer = nullptr;
      return true;
    }
    kesh::Ref<GL::ShaderProgram> program = GL::ShaderProgram::load(programName);
    if (!program)
      return false;
    pass->setProgram(program.get());
  }
  return true;
}

// Applies one element to the open texture layer. The combine and mapping elements need a known
// mode, and an empty one fails as well. For filter and address, an unknown name is only logged and
// the layer keeps its setting, so the read goes on.
bool StyleCodec::beginLayerElement(const std::string& name) {
  using kesh::Log;

  if (name == "combine") {
    const std::string mode = readString("mode");
    unsigned value;
    if (!lookUp(kCombineModes, mode, value)) {
      Log::error("Invalid texture combine %s", mode.c_str());
      return false;
    }
    layer->setCombineMode(value);
    kesh::ColorRGBA color = layer->getCombineColor();
    readColor(color);
    layer->setCombineColor(color);
  } else if (name == "mapping") {
    const std::string mode = readString("mode");
    if (mode == "sphere")
      layer->setSphereMapped(true);
    else if (mode == "none")
      layer->setSphereMapped(false);
    else {
      Log::error("Invalid texture layer mapping mode name %s", mode.c_str());
      return false;
    }
  } else if (name == "filter") {
    unsigned value;
    const std::string min = readString("min");
    if (!min.empty()) {
      if (lookUp(kFilters, min, value))
        layer->setMinFilter(value);
      else
        Log::error("Invalid texture layer min filter type %s", min.c_str());
    }
    const std::string mag = readString("mag");
    if (!mag.empty()) {
      if (lookUp(kFilters, mag, value))
        layer->setMagFilter(value);
      else
        Log::error("Invalid texture layer mag filter type %s", mag.c_str());
    }
  } else if (name == "address") {
    const std::string mode = readString("mode");
    if (!mode.empty()) {
      unsigned value;
      if (lookUp(kAddressModes, mode, value))
        layer->setAddressMode(value);
      else
        Log::error("Invalid texture layer address mode %s", mode.c_str());
    }
  }
  return true;
}

// Clears the cursor of the element that ended and of everything nested in it, so that elements
// found later cannot alter an object that is already complete.
bool StyleCodec::onEndElement(const std::string& name) {
  if (name == "style") {
    // The style itself stays set: finish() still has to return it, and onBeginElement() uses it to
    // refuse a second one.
    styleOpen = false;
    technique = nullptr;
    pass = nullptr;
    layer = nullptr;
  } else if (name == "technique") {
    technique = nullptr;
    pass = nullptr;
    layer = nullptr;
  } else if (name == "pass") {
    pass = nullptr;
    layer = nullptr;
  } else if (name == "texture") {
    layer = nullptr;
  }
  return true;
}

// A setting without a name in the tables makes nameOf() throw somewhere below; the catch turns
// that into a logged error and false. What was written up to then may remain in the stream.
bool StyleCodec::write(kesh::Stream& stream, const Style& source) {
  try {
    setStream(&stream);
    beginElement("style");
    addAttribute("version", 3);
    for (unsigned t = 0; t < source.getTechniqueCount(); t++) {
      const Technique& tech = source.getTechnique(t);
      beginElement("technique");
      addAttribute("name", tech.getName());
      // Written even when it is 1, because the reader takes a missing quality as 0.
      addAttribute("quality", tech.getQuality());
      for (const GL::RenderPass& p : tech.getPasses())
        writePass(p);
      endElement();
    }
    endElement();
    setStream(nullptr);
    return true;
  } catch (const kesh::Exception& e) {
    // Detached on this way out too, so that the codec keeps no pointer to a stream the caller may
    // destroy.
    setStream(nullptr);
    kesh::Log::error("Failed to write render style %s: %s", source.getName().c_str(), e.what());
    return false;
  }
}

void StyleCodec::writePass(const GL::RenderPass& p) {
  // The reader also starts from a new pass, so a setting equal to its default can be left out and
  // comes back by itself.
  const GL::RenderPass defaults;

  beginElement("pass");
  if (!p.getName().empty())
    addAttribute("name", p.getName());

  if (p.isLit() != defaults.isLit()) {
    beginElement("lighting");
    // Switches go out as the numbers 0 or 1.
    addAttribute("enabled", int(p.isLit()));
    endElement();
  }
  // One differing factor brings out both, so the element always states the complete pair.
  if (p.getSrcFactor() != defaults.getSrcFactor() || p.getDstFactor() != defaults.getDstFactor()) {
    beginElement("blending");
    addAttribute("src", nameOf(kBlendFactors, p.getSrcFactor()));
    addAttribute("dst", nameOf(kBlendFactors, p.getDstFactor()));
    endElement();
  }
  if (p.isColorWriting() != defaults.isColorWriting()) {
    beginElement("color");
    addAttribute("writing", int(p.isColorWriting()));
    endElement();
  }
  // The function goes out with the two switches even when only it
  // differs, so that it survives a round trip.
  if (p.isDepthTesting() != defaults.isDepthTesting() ||
      p.isDepthWriting() != defaults.isDepthWriting() ||
      p.getDepthFunction() != defaults.getDepthFunction()) {
    beginElement("depth");
    addAttribute("testing", int(p.isDepthTesting()));
    addAttribute("writing", int(p.isDepthWriting()));
    addAttribute("function", nameOf(kFunctions, p.getDepthFunction()));
    endElement();
  }
  if (p.getAlphaFunction() != defaults.getAlphaFunction()) {
    beginElement("alpha");
    addAttribute("function", nameOf(kFunctions, p.getAlphaFunction()));
    endElement();
  }
  if (p.getLineWidth() != defaults.getLineWidth()) {
    beginElement("line");
    addAttribute("width", p.getLineWidth());
    endElement();
  }
  if (p.getPolygonMode() != defaults.getPolygonMode() || p.getCullMode() != defaults.getCullMode()) {
    beginElement("polygon");
    addAttribute("mode", nameOf(kPolygonModes, p.getPolygonMode()));
    addAttribute("cull", nameOf(kCullModes, p.getCullMode()));
    endElement();
  }
  // Lighting decides which colours go out: a lit pass writes ambient, diffuse and specular where
  // they differ, an unlit one only its default colour. The other group is not written, even when
  // it was changed.
  if (p.isLit()) {
    if (!(p.getAmbientColor() == defaults.getAmbientColor())) {
      beginElement("ambient");
      addAttributes(p.getAmbientColor());
      endElement();
    }
    if (!(p.getDiffuseColor() == defaults.getDiffuseColor())) {
      beginElement("diffuse");
      addAttributes(p.getDiffuseColor());
      endElement();
    }
    // Colour and shininess share one element, so a change in either writes both.
    if (!(p.getSpecularColor() == defaults.getSpecularColor()) ||
        p.getShininess() != defaults.getShininess()) {
      beginElement("specular");
      addAttributes(p.getSpecularColor());
      addAttribute("shininess", p.getShininess());
      endElement();
    }
  } else if (!(p.getDefaultColor() == defaults.getDefaultColor())) {
    beginElement("default");
    addAttributes(p.getDefaultColor());
    endElement();
  }
  for (unsigned i = 0; i < p.getTextureLayerCount(); i++) {
    const GL::TextureLayer& l = p.getTextureLayer(i);
    // A unit without a texture switches off every unit after it.
    if (!l.getTexture())
      break;
    writeLayer(l);
  }
  // Only the name is stored; the reader loads the program by it.
  if (GL::ShaderProgram* program = p.getProgram()) {
    beginElement("shader-program");
    addAttribute("name", program->getName());
    endElement();
  }
  endElement();
}

// Writes its combine, mapping, filter and address settings even when they are defaults, unlike
// writePass(). The layer must have a texture, which holds because writePass() stops at the first
// layer without one.
void StyleCodec::writeLayer(const GL::TextureLayer& l) {
  beginElement("texture");
  addAttribute("name", l.getTexture()->getName());
  // Attributes come before the first child because they belong to the element's start tag.
  if (!l.getSamplerName().empty())
    addAttribute("sampler", l.getSamplerName());
  beginElement("combine");
  addAttribute("mode", nameOf(kCombineModes, l.getCombineMode()));
  addAttributes(l.getCombineColor());
  endElement();
  beginElement("mapping");
  addAttribute("mode", l.isSphereMapped() ? "sphere" : "none");
  endElement();
  beginElement("filter");
  addAttribute("min", nameOf(kFilters, l.getMinFilter()));
  addAttribute("mag", nameOf(kFilters, l.getMagFilter()));
  endElement();
  beginElement("address");
  addAttribute("mode", nameOf(kAddressModes, l.getAddressMode()));
  endElement();
  // The texture element closes last: the reader applies the four child elements only while it is
  // open.
  endElement();
}

}  // namespace tovel::render
