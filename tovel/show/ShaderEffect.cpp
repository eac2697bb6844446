#include <tovel/show/ShaderEffect.h>

#include <tovel/GL/Canvas.h>
#include <tovel/GL/Renderer.h>
#include <tovel/show/CanvasQuad.h>
#include <tovel/show/ColorPropertyRGB.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/Show.h>

#include <kesh/Format.h>
#include <kesh/Log.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

namespace tovel::show {

namespace {

// The vertex stage of every shader effect: the quad through the matrices
// in force, its texture coordinate handed on.
const char* const kVertexText =
    "void main() {\n"
    "  gl_Position = ftransform();\n"
    "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "}\n";
const char* const kVertexName = "Shader effect quad";
// Programs are named after their fragment shader, apart from programs
// loaded from program files.
const std::string kProgramPrefix = "Shader effect ";

bool isBuiltIn(const std::string& name) {
  return name == "time" || name == "resolution" || name == "beat";
}

// A uniform key kept as text: its program no longer declares it. Not
// bound to anything; it keeps its text and its mode for the file.
class KeptKey : public StoredKey<std::string> {
public:
  using StoredKey::StoredKey;
};

class KeptProperty : public PropertyTemplate<KeptKey, std::string> {
public:
  using PropertyTemplate::PropertyTemplate;
  std::string getDefaultValue() const override { return std::string(); }
  std::string interpolate(const std::string& a, const std::string&, float) const override { return a; }
  std::string formatValue(const std::string& value) const override { return value; }
  void parseValue(const std::string& text, std::string& value) override { value = text; }
};

// Replaces comments by blanks (line feeds stay, so lines keep their
// numbers) and notes, per line, the text of its line comment.
std::string stripComments(const std::string& text, std::vector<std::string>& lineComments) {
  std::string code;
  code.reserve(text.size());
  lineComments.assign(1, std::string());
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "//") == 0) {
      std::size_t end = text.find('\n', i);
      if (end == std::string::npos)
        end = text.size();
      lineComments.back() += text.substr(i + 2, end - i - 2);
      code.append(end - i, ' ');
      i = end;
    } else if (text.compare(i, 2, "/*") == 0) {
      std::size_t end = text.find("*/", i + 2);
      end = end == std::string::npos ? text.size() : end + 2;
      for (; i < end; i++) {
        code += text[i] == '\n' ? '\n' : ' ';
        if (text[i] == '\n')
          lineComments.emplace_back();
      }
    } else {
      code += text[i];
      if (text[i] == '\n')
        lineComments.emplace_back();
      i++;
    }
  }
  return code;
}

// Blanks the preprocessor lines ("#version 120"), which end no statement
// with ';' but would join the next one.
void blankDirectives(std::string& code) {
  bool lineStart = true, directive = false;
  for (char& c : code) {
    if (c == '\n') {
      lineStart = true;
      directive = false;
      continue;
    }
    if (lineStart && c == '#')
      directive = true;
    if (!std::isspace(static_cast<unsigned char>(c)))
      lineStart = false;
    if (directive)
      c = ' ';
  }
}

bool isWordCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

}  // namespace

std::vector<ShaderEffect::Declaration> ShaderEffect::findDeclarations(const std::string& text) {
  std::vector<std::string> lineComments;
  std::string code = stripComments(text, lineComments);
  blankDirectives(code);
  std::vector<Declaration> found;
  // Statements end at ';'; a declaration is "uniform [qualifiers] type
  // name[, name...]" with no array brackets nor initialiser.
  std::size_t line = 0;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < code.size(); i++) {
    if (code[i] != ';' && code[i] != '{' && code[i] != '}')
      continue;
    const std::string statement = code.substr(begin, i - begin);
    const std::size_t statementLine = line + std::size_t(std::count(statement.begin(), statement.end(), '\n'));
    line = statementLine;
    begin = i + 1;
    if (code[i] != ';')
      continue;
    std::vector<std::string> words;
    std::string word;
    for (char c : statement + " ") {
      if (isWordCharacter(c)) {
        word += c;
        continue;
      }
      if (!word.empty())
        words.push_back(word);
      word.clear();
      if (c == ',')
        words.push_back(",");
      else if (!std::isspace(static_cast<unsigned char>(c)))
        words.push_back(std::string(1, c));
    }
    if (words.size() < 3 || words[0] != "uniform")
      continue;
    std::size_t at = 1;
    while (at < words.size() && (words[at] == "lowp" || words[at] == "mediump" || words[at] == "highp"))
      at++;
    if (at >= words.size() || (words[at] != "float" && words[at] != "vec3"))
      continue;
    const bool color = words[at] == "vec3";
    at++;
    // The range comment of the line the statement ends on.
    float minimum = 0.f, maximum = 1.f;
    if (statementLine < lineComments.size()) {
      std::istringstream comment(lineComments[statementLine]);
      std::string keyword;
      float low = 0.f, high = 0.f;
      if (comment >> keyword >> low >> high && keyword == "range" && std::isfinite(low) && std::isfinite(high) &&
          low < high)
        minimum = low, maximum = high;
    }
    // name (, name)* and nothing else.
    std::vector<std::string> names;
    bool valid = true;
    for (; at < words.size(); at++) {
      const std::string& w = words[at];
      if (w == ",")
        continue;
      if (!isWordCharacter(w[0]) || std::isdigit(static_cast<unsigned char>(w[0]))) {
        valid = false;
        break;
      }
      names.push_back(w);
    }
    if (!valid)
      continue;
    for (const std::string& name : names) {
      if (isBuiltIn(name) || name.rfind("gl_", 0) == 0)
        continue;
      Declaration d;
      d.name = name;
      d.color = color;
      if (!color)
        d.minimum = minimum, d.maximum = maximum;
      found.push_back(d);
    }
  }
  return found;
}

ShaderEffect::ShaderEffect(EffectType& type, const std::string& name) : Effect(type, name) {
  program.setValueSetHook([this](const std::string& programName) { learn(programName); });
  pass.setDepthTesting(false);
  pass.setDepthWriting(false);
  pass.setDefaultColor(kesh::ColorRGBA(1.f, 1.f, 1.f, 1.f));
}

// The uniform properties go before the effect's own end: each leaves the
// effect's list as it goes.
ShaderEffect::~ShaderEffect() {
  pass.setProgram(nullptr);
  uniforms.clear();
}

ShaderEffect::Source& ShaderEffect::learn(const std::string& programName) {
  auto found = sources.find(programName);
  if (found != sources.end())
    return found->second;
  Source& source = sources[programName];
  if (programName.empty())
    return source;
  source.fragment = kesh::Resource<GL::FragmentShader>::load(programName);
  if (!source.fragment) {
    // Once per name and effect: the name stays known.
    kesh::Log::error("Cannot find fragment shader %s for effect %s", programName.c_str(), getName().c_str());
    return source;
  }
  declare(source);
  return source;
}

void ShaderEffect::declare(Source& source) {
  source.text = source.fragment->getText();
  source.declarations = findDeclarations(source.text);
  for (const Declaration& d : source.declarations) {
    if (findProperty(d.name))
      continue;
    if (d.color)
      uniforms.push_back(std::make_unique<ColorPropertyRGB>(d.name, *this));
    else
      uniforms.push_back(std::make_unique<FloatProperty>(d.name, *this, d.minimum, d.maximum));
  }
}

Property* ShaderEffect::createExtraProperty(const std::string& name) {
  if (name == program.getName() || findProperty(name))
    return nullptr;
  kesh::Log::warning("Effect %s: no program it names declares uniform %s; its keys are kept", getName().c_str(),
                     name.c_str());
  uniforms.push_back(std::make_unique<KeptProperty>(name, *this));
  return uniforms.back().get();
}

bool ShaderEffect::isPropertyListed(const Property& property) const {
  if (&property == &program || property.getKeyCount() > 0)
    return true;
  for (std::size_t i = 0; i < program.getKeyCount(); i++) {
    auto found = sources.find(program.getKeyValue(i));
    if (found == sources.end())
      continue;
    for (const Declaration& d : found->second.declarations)
      if (d.name == property.getName())
        return true;
  }
  return false;
}

void ShaderEffect::bindUniforms(GL::ProgramVariant& variant) {
  const double elapsed = getElapsed();
  if (GL::Uniform* time = variant.findUniform("time"))
    time->setValue(float(elapsed));
  if (GL::Uniform* resolution = variant.findUniform("resolution")) {
    kesh::Vector2 size;
    if (GL::Canvas* canvas = GL::Canvas::getCurrent()) {
      const kesh::Rectangle& area = canvas->getViewportArea();
      size = kesh::Vector2(area.size.x * float(canvas->getPhysicalWidth()),
                           area.size.y * float(canvas->getPhysicalHeight()));
    }
    resolution->setValue(size);
  }
  if (GL::Uniform* beat = variant.findUniform("beat")) {
    // The root's local time is the show's time.
    const Show* show = Show::findOwner(*this);
    if (show && show->getTempo().isSet())
      beat->setValue(float(show->getTempo().getBeat(getRoot().getElapsed())));
  }
  for (const auto& property : uniforms) {
    GL::Uniform* uniform = variant.findUniform(property->getName());
    if (!uniform)
      continue;
    if (auto* f = dynamic_cast<const FloatProperty*>(property.get())) {
      uniform->setValue(f->getValue(elapsed));
    } else if (auto* c = dynamic_cast<const ColorPropertyRGB*>(property.get())) {
      const kesh::ColorRGB v = c->getValue(elapsed);
      uniform->setValue(kesh::Vector3(v.r, v.g, v.b));
    }
  }
}

void ShaderEffect::render() {
  const std::string& name = program.getText(getElapsed());
  if (name.empty())
    return;
  Source& source = learn(name);
  if (!source.fragment)
    return;
  // A reloaded text: a program that never built tries again, and new
  // uniforms become properties. (A program that built took the new text
  // itself, or kept the old one when it failed.)
  if (source.fragment->getText() != source.text) {
    declare(source);
    source.failed = false;
  }
  if (source.failed)
    return;
  if (!source.program) {
    const std::string programName = kProgramPrefix + name;
    source.program = GL::ShaderProgram::find(programName);
    if (!source.program) {
      kesh::Ref<GL::VertexShader> vertex(GL::VertexShader::find(kVertexName));
      if (!vertex)
        vertex = new GL::VertexShader(kVertexText, kVertexName);
      // The program logs its compiler's or linker's complaint.
      source.program = GL::ShaderProgram::createInstance(*vertex, *source.fragment, programName);
    }
    if (!source.program) {
      source.failed = true;
      return;
    }
  }
  GL::Renderer* renderer = GL::Renderer::get();
  if (!renderer) {
    kesh::Log::error("Cannot render shader effect without renderer");
    return;
  }
  pass.setProgram(source.program.get());
  const CanvasQuad quad(*renderer);
  pass.apply();
  GL::ProgramVariant* variant = GL::ShaderProgram::getCurrentVariant();
  // A program without a variant for the lights bound falls back to fixed
  // function: that would fill the canvas white, so draw nothing.
  if (variant && &variant->getProgram() == source.program.get()) {
    bindUniforms(*variant);
    quad.draw();
  }
}

}  // namespace tovel::show
