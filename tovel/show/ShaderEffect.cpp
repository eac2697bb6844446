#include <tovel/show/ShaderEffect.h>

#include <tovel/GL/Canvas.h>
#include <tovel/GL/Renderer.h>
#include <tovel/show/CanvasQuad.h>
#include <tovel/show/ColorPropertyRGB.h>
#include <tovel/show/FloatProperty.h>
#include <tovel/show/LayerEffect.h>
#include <tovel/show/Blend.h>
#include <tovel/GL/Context.h>
#include <tovel/GL/FramebufferCanvas.h>
#include <tovel/GL/ScreenCanvas.h>
#include <tovel/GL/StateCacheCalls.h>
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

// The uniforms the effect feeds itself, of both conventions.
bool isBuiltIn(const std::string& name) {
  static const char* const kNames[] = {
      "time",         "resolution", "beat",       "mouse",     "iResolution", "iTime",
      "iTimeDelta",   "iFrame",     "iFrameRate", "iMouse",    "iDate",       "iSampleRate",
      "iChannelTime", "iChannelResolution", "iChannel0", "iChannel1", "iChannel2", "iChannel3",
      "bass",         "mid",        "treble",     "level",     "beatEnvelope",
  };
  for (const char* builtIn : kNames)
    if (name == builtIn)
      return true;
  return false;
}

const char* const kChannelNames[ShaderEffect::INPUT_COUNT] = {"iChannel0", "iChannel1", "iChannel2", "iChannel3"};
// The input name of the music texture; it hides an effect or an image of
// the same name.
const char* const kMusicInput = "music";

// The declarations a program in the mainImage convention is given.
const char* const kShadertoyPrelude =
    "uniform vec3 iResolution;\n"
    "uniform float iTime;\n"
    "uniform float iTimeDelta;\n"
    "uniform int iFrame;\n"
    "uniform float iFrameRate;\n"
    "uniform vec4 iMouse;\n"
    "uniform vec4 iDate;\n"
    "uniform float iSampleRate;\n"
    "uniform vec3 iChannelResolution[4];\n"
    "uniform float iChannelTime[4];\n"
    "uniform sampler2D iChannel0;\n"
    "uniform sampler2D iChannel1;\n"
    "uniform sampler2D iChannel2;\n"
    "uniform sampler2D iChannel3;\n"
    "uniform vec2 tovelFragOrigin;\n";
// After the program's text: the pixel's position counts from the
// canvas's own bottom left corner, wherever its viewport lies.
const char* const kShadertoyMain =
    "\nvoid main() {\n"
    "  vec4 tovelColor = vec4(0.0, 0.0, 0.0, 1.0);\n"
    "  mainImage(tovelColor, gl_FragCoord.xy - tovelFragOrigin);\n"
    "  gl_FragColor = tovelColor;\n"
    "}\n";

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

// Whether the code (comments blanked) holds `word` as a whole word,
// followed by '(' when `call`.
bool holdsWord(const std::string& code, const std::string& word, bool call) {
  for (std::size_t at = code.find(word); at != std::string::npos; at = code.find(word, at + 1)) {
    if (at > 0 && isWordCharacter(code[at - 1]))
      continue;
    std::size_t end = at + word.size();
    if (end < code.size() && isWordCharacter(code[end]))
      continue;
    if (!call)
      return true;
    while (end < code.size() && std::isspace(static_cast<unsigned char>(code[end])))
      end++;
    if (end < code.size() && code[end] == '(')
      return true;
  }
  return false;
}

// Splits off a "#version" line that opens the text (after blank lines and
// comments); empty when there is none.
std::string takeVersionLine(std::string& text) {
  std::vector<std::string> comments;
  const std::string code = stripComments(text, comments);
  std::size_t i = 0;
  while (i < code.size() && std::isspace(static_cast<unsigned char>(code[i])))
    i++;
  if (code.compare(i, 8, "#version") != 0)
    return std::string();
  std::size_t end = text.find('\n', i);
  end = end == std::string::npos ? text.size() : end + 1;
  std::string line = text.substr(0, end);
  // The rest keeps its line numbers: the line feeds before it stay.
  text = std::string(std::size_t(std::count(line.begin(), line.end(), '\n')), '\n') + text.substr(end);
  if (line.empty() || line.back() != '\n')
    line += '\n';
  return line;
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
  for (unsigned i = 0; i < INPUT_COUNT; i++) {
    const std::string channel = kChannelNames[i];
    inputs[i].name = std::make_unique<StringProperty>(channel, *this);
    inputs[i].filter = std::make_unique<StringProperty>(channel + " filter", *this);
    inputs[i].wrap = std::make_unique<StringProperty>(channel + " wrap", *this);
  }
}

// The uniform properties go before the effect's own end: each leaves the
// effect's list as it goes.
ShaderEffect::~ShaderEffect() {
  pass.setProgram(nullptr);
  uniforms.clear();
  for (Input& input : inputs) {
    input.name.reset();
    input.filter.reset();
    input.wrap.reset();
  }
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
  std::vector<std::string> comments;
  const std::string code = stripComments(source.text, comments);
  source.shadertoy = holdsWord(code, "mainImage", true) && !holdsWord(code, "main", true);
  source.channels = 0;
  for (unsigned i = 0; i < INPUT_COUNT; i++)
    if (holdsWord(code, kChannelNames[i], false))
      source.channels |= 1u << i;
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
  if (findProperty(name))
    return nullptr;
  kesh::Log::warning("Effect %s: no program it names declares uniform %s; its keys are kept", getName().c_str(),
                     name.c_str());
  uniforms.push_back(std::make_unique<KeptProperty>(name, *this));
  return uniforms.back().get();
}

bool ShaderEffect::isPropertyListed(const Property& property) const {
  if (&property == &program || property.getKeyCount() > 0 || property.isDriven())
    return true;
  if (&property == &blend || &property == &opacity)
    return false;
  for (const Input& input : inputs)
    if (&property == input.filter.get() || &property == input.wrap.get())
      return false;
  for (std::size_t i = 0; i < program.getKeyCount(); i++) {
    auto found = sources.find(program.getKeyValue(i));
    if (found == sources.end())
      continue;
    const Source& source = found->second;
    if (&property == &common)
      if (source.shadertoy)
        return true;
    for (unsigned c = 0; c < INPUT_COUNT; c++)
      if (&property == inputs[c].name.get() && (source.channels & (1u << c)))
        return true;
    for (const Declaration& d : source.declarations)
      if (d.name == property.getName())
        return true;
  }
  return false;
}

bool ShaderEffect::readsEarlierFrames() const {
  for (const Input& input : inputs) {
    for (std::size_t k = 0; k < input.name->getKeyCount(); k++) {
      const std::string value = input.name->getKeyValue(k);
      if (value == "previous")
        return true;
      if (value == "canvas" || value == kMusicInput || value.empty())
        continue;
      // A layer that is not drawn before this effect in the frame gives
      // its previous frame: one this effect is inside, or one after it.
      Effect& root = const_cast<ShaderEffect*>(this)->getRoot();
      Effect* named = root.findInTree(value);
      if (!dynamic_cast<LayerEffect*>(named))
        continue;
      bool before = false, found = false;
      std::vector<const Effect*> stack{&root};
      // In drawing order: a parent before its children, siblings in order.
      while (!stack.empty() && !found) {
        const Effect* at = stack.back();
        stack.pop_back();
        if (at == this)
          found = true;
        else if (at == named)
          before = true;
        const auto& children = at->getChildren();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
          stack.push_back(*it);
      }
      // A layer above this effect comes before it in that order, yet is
      // drawn after its children.
      for (const Effect* up = getParent(); up; up = up->getParent())
        if (up == named)
          before = false;
      if (!before)
        return true;
    }
  }
  return false;
}

void ShaderEffect::restart() {
  clearPending = true;
  timeKnown = false;
  frame = 0;
  timeDelta = 0.0;
}

void ShaderEffect::prepare() {
  const double time = getElapsed();
  if (clearPending) {
    targets.clear();
    clearPending = false;
  }
  targets.advance(time);
  if (timeKnown && time != lastTime) {
    frame++;
    timeDelta = time - lastTime;
  }
  timeKnown = true;
  lastTime = time;
  Effect::prepare();
}

GL::Texture* ShaderEffect::getEmptyTexture() {
  if (!empty) {
    kesh::Image pixel(kesh::RGBA8888, 1, 1);
    std::fill(pixel.getPixels(), pixel.getPixels() + 4, std::uint8_t(0));
    empty = GL::Texture::createInstance(pixel, 0);
  }
  return empty.get();
}

GL::Texture* ShaderEffect::getMusicTexture() {
  const Show* show = Show::findOwner(*this);
  const sound::AnalysisRows rows = show ? show->getAnalysisRows() : sound::AnalysisRows();
  if (musicTexture && rows == musicRows)
    return musicTexture.get();
  // Texel row 0 (t from 0 to 0.5) is the spectrum, row 1 the wave; the
  // image's rows run from the top.
  constexpr unsigned width = sound::AnalysisRows::kWidth;
  kesh::Image image(kesh::GREY8, width, 2);
  std::copy(rows.wave.begin(), rows.wave.end(), image.getPixels());
  std::copy(rows.spectrum.begin(), rows.spectrum.end(), image.getPixels() + width);
  if (!musicTexture)
    musicTexture = GL::Texture::createInstance(image, 0);
  else if (!musicTexture->copyFrom(image, 0, 0))
    return musicTexture.get();
  if (musicTexture)
    musicRows = rows;
  return musicTexture ? musicTexture.get() : getEmptyTexture();
}

GL::Texture* ShaderEffect::resolveInput(unsigned index, double time, unsigned width, unsigned height, int x,
                                        int y) {
  Input& input = inputs[index];
  const std::string& value = input.name->getText(time);
  GL::Texture* texture = nullptr;
  std::string problem;
  if (value.empty()) {
  } else if (value == "previous") {
    texture = targets.getPrevious();
  } else if (value == kMusicInput) {
    texture = getMusicTexture();
  } else if (value == "canvas") {
    if (!input.canvasCopy || input.canvasCopy->getPhysicalWidth() != width ||
        input.canvasCopy->getPhysicalHeight() != height)
      input.canvasCopy = GL::Texture::createTarget(width, height, GL::Texture::TargetFormat::RGBA8);
    if (input.canvasCopy && input.canvasCopy->copyFromFramebuffer(x, y))
      texture = input.canvasCopy.get();
  } else if (Effect* named = getRoot().findInTree(value)) {
    if (auto* layer = dynamic_cast<LayerEffect*>(named))
      texture = layer->getOutput();
    else
      problem = "effect " + value + " is no layer";
  } else {
    if (input.imageName != value) {
      input.imageName = value;
      GL::Texture* found = GL::Texture::find(value);
      input.image = found ? found : GL::Texture::readInstance(value);
    }
    texture = input.image.get();
    if (!texture)
      problem = "no layer or image is named " + value;
  }
  if (!problem.empty() && input.warned != value)
    kesh::Log::warning("Effect %s: %s reads nothing: %s", getName().c_str(), kChannelNames[index], problem.c_str());
  input.warned = problem.empty() ? std::string() : value;
  return texture ? texture : getEmptyTexture();
}

bool ShaderEffect::build(Source& source, const std::string& name, const std::string& commonName) {
  source.program = nullptr;
  source.composed = nullptr;
  source.common = commonName;
  const GL::Context* context = GL::Context::get();
  const unsigned version = context ? context->getLimits().glslVersion : 0;
  std::string text = source.fragment->getText();
  std::string header = takeVersionLine(text);
  if (header.empty() && version >= 150)
    header = "#version " + std::to_string(version) + " compatibility\n";
  else if (header.empty() && version >= 110)
    header = "#version " + std::to_string(version) + "\n";
  std::string composed = header;
  if (source.shadertoy) {
    composed += kShadertoyPrelude;
    if (!commonName.empty()) {
      kesh::Ref<GL::FragmentShader> commonShader(kesh::Resource<GL::FragmentShader>::load(commonName));
      if (!commonShader) {
        kesh::Log::error("Cannot find fragment shader %s for effect %s", commonName.c_str(), getName().c_str());
      } else {
        // The Common text counts its lines as source string 1.
        composed += "#line 1 1\n" + commonShader->getText() + "\n";
      }
    }
  }
  // The program's own lines keep their numbers in the compiler's log.
  composed += "#line 1 0\n" + text;
  if (source.shadertoy)
    composed += kShadertoyMain;
  source.composed = new GL::FragmentShader(composed, std::string());
  source.composed->setPath(source.fragment->getPath().isEmpty() ? kesh::Path(name) : source.fragment->getPath());
  kesh::Ref<GL::VertexShader> vertex(GL::VertexShader::find(kVertexName));
  if (!vertex)
    vertex = new GL::VertexShader(kVertexText, kVertexName);
  // The program logs its compiler's or linker's complaint.
  source.program = GL::ShaderProgram::createInstance(*vertex, *source.composed, std::string());
  return source.program != nullptr;
}

void ShaderEffect::bindUniforms(GL::ProgramVariant& variant) {
  const double elapsed = getElapsed();
  GL::Canvas* canvas = GL::Canvas::getCurrent();
  kesh::Vector2 size;
  GL::PixelBox box;
  if (canvas) {
    const kesh::Rectangle& area = canvas->getViewportArea();
    size = kesh::Vector2(area.size.x * float(canvas->getPhysicalWidth()),
                         area.size.y * float(canvas->getPhysicalHeight()));
    box = GL::ScreenCanvas::viewportBox(area, canvas->getPhysicalWidth(), canvas->getPhysicalHeight());
  }
  GL::Uniform* mouse = variant.findUniform("mouse");
  GL::Uniform* beat = variant.findUniform("beat");
  GL::Uniform* shadertoyMouse = variant.findUniform("iMouse");
  GL::Uniform* sampleRate = variant.findUniform("iSampleRate");
  // The analysis values, each from 0 to 1.
  GL::Uniform* const listening[] = {variant.findUniform("bass"), variant.findUniform("mid"),
                                    variant.findUniform("treble"), variant.findUniform("level"),
                                    variant.findUniform("beatEnvelope")};
  const bool listens = std::any_of(std::begin(listening), std::end(listening), [](auto* u) { return u; });
  // The show is looked for only by programs that need it; the analysis
  // values are its root's, as the driven properties read them.
  const Show* show = mouse || beat || shadertoyMouse || sampleRate ? Show::findOwner(*this) : nullptr;
  if (listens) {
    const sound::AnalysisValues* source = getRoot().getAnalysisSource();
    const sound::AnalysisValues values = source ? *source : sound::AnalysisValues();
    const float fed[] = {values.low, values.mid, values.high, values.level, values.beatEnvelope};
    for (std::size_t i = 0; i < std::size(listening); i++)
      if (listening[i])
        listening[i]->setValue(fed[i]);
  }
  const Show::Pointer pointer = show ? show->getPointer() : Show::Pointer();
  if (GL::Uniform* time = variant.findUniform("time"))
    time->setValue(float(elapsed));
  if (GL::Uniform* resolution = variant.findUniform("resolution"))
    resolution->setValue(size);
  if (mouse)
    mouse->setValue(kesh::Vector2(pointer.x, pointer.y));
  if (beat) {
    // The root's local time is the show's time.
    if (show && show->getTempo().isSet())
      beat->setValue(float(show->getTempo().getBeat(getRoot().getElapsed())));
  }
  if (GL::Uniform* u = variant.findUniform("iResolution"))
    u->setValue(kesh::Vector3(size.x, size.y, 1.f));
  if (GL::Uniform* u = variant.findUniform("iTime"))
    u->setValue(float(elapsed));
  if (GL::Uniform* u = variant.findUniform("iTimeDelta"))
    u->setValue(float(timeDelta));
  if (GL::Uniform* u = variant.findUniform("iFrame"))
    u->setValue(int(frame));
  if (GL::Uniform* u = variant.findUniform("iFrameRate"))
    u->setValue(timeDelta > 0.0 ? float(1.0 / timeDelta) : 0.f);
  if (GL::Uniform* u = shadertoyMouse) {
    const float sign = pointer.down ? 1.f : -1.f;
    u->setValue(kesh::ColorRGBA(pointer.x * size.x, pointer.y * size.y, sign * pointer.pressX * size.x,
                                sign * pointer.pressY * size.y));
  }
  if (GL::Uniform* u = variant.findUniform("iDate"))
    u->setValue(kesh::ColorRGBA(0.f, 0.f, 0.f, float(getRoot().getElapsed())));
  if (sampleRate)
    sampleRate->setValue(float(show ? show->getMusicSampleRate() : 44100));
  if (GL::Uniform* u = variant.findUniform("tovelFragOrigin"))
    u->setValue(kesh::Vector2(float(box.x), float(box.y)));
  GL::Uniform* resolutions = variant.findUniform("iChannelResolution");
  GL::Uniform* times = variant.findUniform("iChannelTime");
  for (unsigned i = 0; i < INPUT_COUNT && i < pass.getTextureLayerCount(); i++) {
    if (GL::Uniform* sampler = variant.findUniform(kChannelNames[i]))
      sampler->setValue(int(i));
    const GL::Texture* texture = pass.getTextureLayer(i).getTexture();
    if (resolutions && i < resolutions->getCount() && texture)
      resolutions->setValue(
          kesh::Vector3(float(texture->getPhysicalWidth()), float(texture->getPhysicalHeight()), 1.f), i);
    if (times && i < times->getCount())
      times->setValue(float(elapsed), i);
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

namespace {

unsigned minFilterOf(const std::string& text) {
  if (text == "nearest")
    return GL_NEAREST;
  if (text == "mipmap")
    return GL_LINEAR_MIPMAP_LINEAR;
  return GL_LINEAR;
}

}  // namespace

void ShaderEffect::render() {
  const double time = getElapsed();
  const std::string& name = program.getText(time);
  if (name.empty())
    return;
  Source& source = learn(name);
  if (!source.fragment)
    return;
  // A reloaded text: the program is built again, and new uniforms become
  // properties; one that failed tries again.
  if (source.fragment->getText() != source.text) {
    declare(source);
    source.failed = false;
    source.program = nullptr;
  }
  const std::string& commonName = source.shadertoy ? common.getText(time) : std::string();
  if (source.program && source.common != commonName)
    source.program = nullptr, source.failed = false;
  if (source.failed)
    return;
  if (!source.program) {
    // A program made elsewhere under the effect's name for it (a program
    // file) is used as it stands.
    source.program = GL::ShaderProgram::find(kProgramPrefix + name);
    if (!source.program && !build(source, name, commonName)) {
      source.failed = true;
      return;
    }
  }
  GL::Renderer* renderer = GL::Renderer::get();
  GL::Canvas* canvas = GL::Canvas::getCurrent();
  if (!renderer || !canvas) {
    kesh::Log::error("Cannot render shader effect without renderer");
    return;
  }
  const kesh::Rectangle& area = canvas->getViewportArea();
  const GL::PixelBox box =
      GL::ScreenCanvas::viewportBox(area, canvas->getPhysicalWidth(), canvas->getPhysicalHeight());
  const unsigned width = unsigned(std::max(box.width, 0)), height = unsigned(std::max(box.height, 0));
  if (width == 0 || height == 0)
    return;

  bool known = true;
  const BlendMode mode = parseBlendMode(blend.getText(time), known);
  if (!known && blendWarned != blend.getText(time))
    kesh::Log::warning("Effect %s: Blend %s is not understood; none is used", getName().c_str(),
                       blend.getText(time).c_str());
  blendWarned = known ? std::string() : blend.getText(time);
  const float o = opacity.getValue(time);
  bool feedback = false;
  for (const Input& input : inputs)
    feedback = feedback || input.name->getText(time) == "previous";
  const bool own = feedback || (mode != BlendMode::NONE && o < 1.f);
  if (own && !targets.ensure(width, height, GL::Texture::TargetFormat::RGBA8))
    return;

  // The inputs the text names, each on the unit of its number; units past
  // the last named one are not used. Resolved before drawing anywhere:
  // "canvas" copies what the canvas holds now.
  unsigned units = 0;
  for (unsigned i = 0; i < INPUT_COUNT; i++)
    if (source.channels & (1u << i))
      units = i + 1;
  while (pass.getTextureLayerCount() < units)
    pass.createTextureLayer();
  for (unsigned i = 0; i < pass.getTextureLayerCount(); i++) {
    GL::TextureLayer& layer = pass.getTextureLayer(i);
    if (i >= units) {
      if (layer.getTexture())
        layer.setTexture(nullptr);
      continue;
    }
    GL::Texture* texture = resolveInput(i, time, width, height, box.x, box.y);
    const unsigned minFilter = minFilterOf(inputs[i].filter->getText(time));
    if (minFilter == GL_LINEAR_MIPMAP_LINEAR && (texture->getFlags() & GL::Texture::TARGET))
      texture->generateMipmaps();
    const unsigned magFilter = minFilter == GL_NEAREST ? GL_NEAREST : GL_LINEAR;
    const unsigned wrap = inputs[i].wrap->getText(time) == "repeat" ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    if (layer.getTexture() != texture)
      layer.setTexture(texture);
    if (layer.getMinFilter() != minFilter)
      layer.setMinFilter(minFilter);
    if (layer.getMagFilter() != magFilter)
      layer.setMagFilter(magFilter);
    if (layer.getAddressMode() != wrap)
      layer.setAddressMode(wrap);
  }

  pass.setProgram(source.program.get());
  setBlendFactors(pass, own ? BlendMode::NONE : mode);
  auto draw = [&] {
    const CanvasQuad quad(*renderer);
    pass.apply();
    GL::ProgramVariant* variant = GL::ShaderProgram::getCurrentVariant();
    // A program without a variant for the lights bound falls back to fixed
    // function: that would fill the canvas white, so draw nothing.
    if (variant && &variant->getProgram() == source.program.get()) {
      bindUniforms(*variant);
      quad.draw();
    }
  };
  if (!own) {
    draw();
    return;
  }
  {
    TargetScope scope(targets.getCurrentCanvas());
    draw();
  }
  compositor.draw(*targets.getCurrent(), mode, mode == BlendMode::NONE ? 1.f : o, true);
}

}  // namespace tovel::show
