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
#include <locale>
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

std::string trim(const std::string& text) {
  std::size_t first = 0, last = text.size();
  while (first < last && std::isspace(static_cast<unsigned char>(text[first])))
    first++;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])))
    last--;
  return text.substr(first, last - first);
}

// The whole text as a finite number ("0.5", "-1e-3", "2.0f"); false for
// anything else (an expression, a constant's name).
bool readNumber(const std::string& text, float& value) {
  std::string number = trim(text);
  if (!number.empty() && (number.back() == 'f' || number.back() == 'F'))
    number.pop_back();
  if (number.empty())
    return false;
  std::istringstream stream(number);
  stream.imbue(std::locale::classic());
  float read = 0.f;
  if (!(stream >> read) || !stream.eof() || !std::isfinite(read))
    return false;
  value = read;
  return true;
}

// Splits at the commas outside parentheses: "a = vec3(1, 0, 0), b" gives
// "a = vec3(1, 0, 0)" and "b".
std::vector<std::string> splitDeclarators(const std::string& text) {
  std::vector<std::string> parts(1);
  int depth = 0;
  for (char c : text) {
    if (c == '(')
      depth++;
    else if (c == ')')
      depth--;
    if (c == ',' && depth == 0)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

// "name" or "name = value": a float's value is a number, a vec3's is
// vec3(x) or vec3(r, g, b) of numbers. False for anything else (arrays,
// initialisers this cannot evaluate): such declarations are left alone.
bool readDeclarator(const std::string& declarator, bool color, ShaderEffect::Declaration& d, bool& initialised) {
  const std::size_t equals = declarator.find('=');
  initialised = equals != std::string::npos;
  d.name = trim(declarator.substr(0, equals));
  if (d.name.empty() || std::isdigit(static_cast<unsigned char>(d.name[0])) ||
      !std::all_of(d.name.begin(), d.name.end(), isWordCharacter))
    return false;
  if (equals == std::string::npos)
    return true;
  const std::string value = trim(declarator.substr(equals + 1));
  if (!color)
    return readNumber(value, d.defaultValue);
  if (value.compare(0, 4, "vec3") != 0)
    return false;
  const std::string call = trim(value.substr(4));
  if (call.size() < 2 || call.front() != '(' || call.back() != ')')
    return false;
  std::vector<std::string> arguments = splitDeclarators(call.substr(1, call.size() - 2));
  float v[3] = {};
  if (arguments.size() == 1 && readNumber(arguments[0], v[0]))
    v[1] = v[2] = v[0];
  else if (arguments.size() != 3 || !readNumber(arguments[0], v[0]) || !readNumber(arguments[1], v[1]) ||
           !readNumber(arguments[2], v[2]))
    return false;
  d.defaultColor = kesh::ColorRGB(v[0], v[1], v[2]);
  return true;
}

// The notes of a declaration's line comment, in any order:
// "range LOW HIGH" (floats, LOW < HIGH) and "default V" ("default R G B"
// for a vec3). Reading stops at the first word that is neither.
struct Note {
  bool hasRange = false;
  float minimum = 0.f, maximum = 1.f;
  bool hasDefault = false;
  float defaultValue = 0.f;
  kesh::ColorRGB defaultColor;
};
Note readNote(const std::string& comment, bool color) {
  Note note;
  std::istringstream stream(comment);
  stream.imbue(std::locale::classic());
  std::string keyword;
  while (stream >> keyword) {
    if (keyword == "range") {
      float low = 0.f, high = 0.f;
      if (!(stream >> low >> high))
        break;
      if (std::isfinite(low) && std::isfinite(high) && low < high)
        note.hasRange = true, note.minimum = low, note.maximum = high;
    } else if (keyword == "default") {
      float v[3] = {};
      if (!(stream >> v[0]) || (color && !(stream >> v[1] >> v[2])))
        break;
      if (std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2])) {
        note.hasDefault = true;
        note.defaultValue = v[0];
        note.defaultColor = kesh::ColorRGB(v[0], v[1], v[2]);
      }
    } else {
      break;
    }
  }
  return note;
}

}  // namespace

std::vector<ShaderEffect::Declaration> ShaderEffect::findDeclarations(const std::string& text) {
  std::vector<std::string> lineComments;
  std::string code = stripComments(text, lineComments);
  blankDirectives(code);
  std::vector<Declaration> found;
  // Statements end at ';'; a declaration is "uniform [qualifiers] type
  // name [= value][, name [= value]...]" with no array brackets.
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
    // The words before the first declarator's name: "uniform", precision
    // qualifiers, the type.
    std::istringstream head(statement);
    std::string word;
    if (!(head >> word) || word != "uniform")
      continue;
    while (head >> word && (word == "lowp" || word == "mediump" || word == "highp")) {
    }
    if (word != "float" && word != "vec3")
      continue;
    const bool color = word == "vec3";
    std::string rest;
    std::getline(head, rest, '\0');
    Note note;
    if (statementLine < lineComments.size())
      note = readNote(lineComments[statementLine], color);
    std::vector<Declaration> declared;
    bool valid = true;
    for (const std::string& declarator : splitDeclarators(rest)) {
      Declaration d;
      bool initialised = false;
      if (!readDeclarator(declarator, color, d, initialised)) {
        valid = false;
        break;
      }
      if (isBuiltIn(d.name) || d.name.rfind("gl_", 0) == 0)
        continue;
      d.color = color;
      if (note.hasRange)
        d.minimum = note.minimum, d.maximum = note.maximum;
      if (note.hasDefault)
        d.defaultValue = note.defaultValue, d.defaultColor = note.defaultColor;
      // An undeclared default stays 0, as it always was.
      if (!color && (initialised || note.hasDefault))
        d.defaultValue = std::clamp(d.defaultValue, d.minimum, d.maximum);
      declared.push_back(d);
    }
    if (valid)
      found.insert(found.end(), declared.begin(), declared.end());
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
      uniforms.push_back(std::make_unique<ColorPropertyRGB>(d.name, *this, d.defaultColor));
    else
      uniforms.push_back(std::make_unique<FloatProperty>(d.name, *this, d.minimum, d.maximum, d.defaultValue));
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
