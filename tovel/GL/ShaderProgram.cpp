/*
 * Builds GL program objects from a vertex and a fragment shader, one per lighting signature, and
 * keeps track of which one is in use. apply() asks the context's lighting source for the
 * signature, looks for a variant built for it and otherwise runs createVariant(), which compiles,
 * links, makes the result current and records its uniforms and attributes. The variant in use
 * lives in the context's state cache, shared by all programs, so a GL program switch here goes
 * with a change of that record. changeText() and reload() set the old variants aside, build new
 * ones and put the old ones back if a build fails. Both end in fixed function, so a caller has to
 * apply() again before drawing with a program.
 */
#include <tovel/GL/ShaderProgram.h>

#include <tovel/GL/Context.h>
#include <tovel/GL/StateCache.h>

#include <kesh/Log.h>

#include <GL/glew.h>

#include <string>
#include <vector>

namespace tovel::GL {

namespace {

// The program in use is the current context's state; without a context
// none is.
ProgramVariant* programInUse() {
  const Context* context = Context::get();
  return context ? context->getStateCache().getProgramInUse() : nullptr;
}

// Only records the variant and makes no GL call. Callers pair it with glUseProgramObjectARB, since
// apply() skips the GL call when the record already names its variant.
void setProgramInUse(ProgramVariant* variant) {
  if (Context* context = Context::get())
    context->getStateCache().setProgramInUse(variant);
}

// What programs see while the context has no lighting source: no lights,
// so lighting functions that return black (the same text the rendering
// layer generates for an empty light set).
constexpr const char* kNoLightsCode =
    "vec3 ambient(in vec3 P)\n{\n  return vec3(0.0);\n}\n\n"
    "vec3 diffuse(in vec3 P, in vec3 N)\n{\n  return vec3(0.0);\n}\n\n"
    "vec3 specular(in vec3 P, in vec3 N, float s)\n{\n  return vec3(0.0);\n}\n\n";

// Null in two cases, no context and a context with no source installed. The two helpers below
// treat both as no lights.
LightingSource* lightingSource() {
  const Context* context = Context::get();
  return context ? context->getLightingSource() : nullptr;
}

// The empty signature is also the name of the variant that createInstance() builds, so while no
// source is installed apply() finds that variant and compiles nothing.
std::string lightingSignature() {
  LightingSource* source = lightingSource();
  return source ? source->getLightingSignature() : std::string();
}

std::string lightingCode(const std::string& signature) {
  LightingSource* source = lightingSource();
  return source ? source->getLightingCode(signature) : std::string(kNoLightsCode);
}

// The info log of a shader or program object, or "" when it holds no text
// (GL reports a length of 1 for the bare terminator).
std::string infoLog(GLhandleARB object) {
  // The length starts at 0, so a query that leaves it untouched yields an empty log.
  GLint length = 0;
  glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
  if (length <= 1)
    return std::string();
  // The buffer is zero-filled with one spare character, and the result is cut to the count GL says
  // it wrote. A count outside 0 to length is taken as no text, which keeps the string within the
  // buffer.
  std::vector<GLcharARB> text(std::size_t(length) + 1, 0);
  GLsizei written = 0;
  glGetInfoLogARB(object, length, &written, text.data());
  if (written < 0 || written > length)
    written = 0;
  return std::string(text.data(), std::size_t(written));
}

// At least one character must follow the prefix: "gl_Vertex" is built in, while a bare "gl_" is
// not.
bool isBuiltIn(const std::string& name) {
  return name.size() >= 4 && name.compare(0, 3, "gl_") == 0;
}

}  // namespace

// Uniform ---------------------------------------------------------------

bool Uniform::checkSettable(unsigned element) const {
  // The context is tested first to give its own message. Without one programInUse() is null, and
  // the next test would blame the variant instead.
  if (!Context::get()) {
    kesh::Log::error("Cannot set GLSL uniform %s without OpenGL context", name.c_str());
    return false;
  }
  if (programInUse() != variant) {
    kesh::Log::error("Cannot set uniform %s of a GLSL program variant that is not in use",
                     name.c_str());
    return false;
  }
  // The last valid element is one less than the location count: an array of 3 takes 0 to 2, a
  // plain uniform only 0.
  if (element >= locations.size()) {
    kesh::Log::error("Uniform %s has no element %u", name.c_str(), element);
    return false;
  }
  return true;
}

// Like the other overloads, true means that the value was handed to GL, not that GL accepted it.
// The overload picks the GL call, so an int goes out as glUniform1i, the form samplers need, and a
// float as glUniform1f.
bool Uniform::setValue(int value, unsigned element) {
  if (!checkSettable(element))
    return false;
  glUniform1iARB(locations[element], value);
  return true;
}

bool Uniform::setValue(float value, unsigned element) {
  if (!checkSettable(element))
    return false;
  glUniform1fARB(locations[element], value);
  return true;
}

bool Uniform::setValue(const kesh::Vector2& value, unsigned element) {
  if (!checkSettable(element))
    return false;
  glUniform2fARB(locations[element], value.x, value.y);
  return true;
}

bool Uniform::setValue(const kesh::Vector3& value, unsigned element) {
  if (!checkSettable(element))
    return false;
  glUniform3fARB(locations[element], value.x, value.y, value.z);
  return true;
}

// Goes out as four floats in the order r, g, b, a, so the GLSL side declares a vec4.
bool Uniform::setValue(const kesh::ColorRGBA& value, unsigned element) {
  if (!checkSettable(element))
    return false;
  glUniform4fARB(locations[element], value.r, value.g, value.b, value.a);
  return true;
}

// ProgramVariant --------------------------------------------------------

ProgramVariant::ProgramVariant(ShaderProgram& program, const std::string& name)
    : program(&program), name(name) {}

// A variant in use is first replaced by fixed function. Otherwise the state cache would keep a
// pointer to a deleted variant, and GL would put off deleting the program object for as long as it
// stayed in use. The handles are tested one by one because a build can stop at any stage, leaving
// the later ones 0. Shader objects still attached are only marked by their delete call and go with
// the program object.
ProgramVariant::~ProgramVariant() {
  uniforms.clear();
  attributes.clear();
  if (programInUse() == this)
    ShaderProgram::useFixedFunction();
  // Without a context the objects went with it.
  if (!Context::get())
    return;
  if (vertexObject)
    glDeleteObjectARB(vertexObject);
  if (fragmentObject)
    glDeleteObjectARB(fragmentObject);
  if (programObject)
    glDeleteObjectARB(programObject);
}

// A linear search by exact name; an array is found by its bare name, "weights" and not
// "weights[0]". The pointer goes with the variant, so one that was kept must be looked up again
// after changeText(), reload() or the loss of the context.
Uniform* ProgramVariant::findUniform(const std::string& uniformName) {
  for (Uniform& uniform : uniforms)
    if (uniform.name == uniformName)
      return &uniform;
  return nullptr;
}

Attribute* ProgramVariant::findAttribute(const std::string& attributeName) {
  for (Attribute& attribute : attributes)
    if (attribute.name == attributeName)
      return &attribute;
  return nullptr;
}

namespace {

// Drivers name the one source string of a compile "0" ("0:2(55): error"
// from Mesa, "0(2) : error" from others): put the shader's file there (its
// name when it has none), so that a message says which file is wrong.
std::string nameSourceInLog(const std::string& log, const Shader& shader) {
  // The cast to the concrete class is needed because path and name come from the resource base,
  // which Shader itself lacks.
  std::string file;
  auto fileOf = [&file](const auto& resource) {
    file = resource.getPath().isEmpty() ? resource.getName() : resource.getPath().asString();
  };
  // The two kinds are the only shaders there are.
  if (shader.getType() == Shader::VERTEX)
    fileOf(static_cast<const VertexShader&>(shader));
  else
    fileOf(static_cast<const FragmentShader&>(shader));
  if (file.empty())
    return log;
  std::string named;
  // Works line by line, as each message starts its own line. Only the leading 0 is replaced: with
  // the file "lit.vs", "0:2(55): error" becomes "lit.vs:2(55): error". Each line keeps its
  // newline, a last line without one ends at the log's size, and lines that start otherwise are
  // copied unchanged.
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    end = end == std::string::npos ? log.size() : end + 1;
    if (log.compare(start, 2, "0:") == 0 || log.compare(start, 2, "0(") == 0)
      named += file + log.substr(start + 1, end - start - 1);
    else
      named += log.substr(start, end - start);
    start = end;
  }
  return named;
}

}  // namespace

// Compiles one stage and attaches it to programObject, which must exist by then. The lighting code
// is used only if this shader asks for it, so a lit fragment shader can be paired with a vertex
// shader that gets none.
bool ProgramVariant::compile(const Shader& shader, const std::string& lightingCode) {
  GLenum kind = shader.getType() == Shader::VERTEX ? GL_VERTEX_SHADER_ARB : GL_FRAGMENT_SHADER_ARB;
  GLhandleARB object = glCreateShaderObjectARB(kind);
  if (!object) {
    kesh::Log::error("Failed to create GLSL shader object");
    return false;
  }
  // Lighting code and text are joined into a single source string, so the compiler numbers it 0,
  // the number nameSourceInLog() looks for.
  std::string source;
  if (shader.usesLighting())
    source = lightingCode + "\n\n";
  source += shader.getText();
  // Handed over with its length: the text may hold any byte.
  const GLcharARB* text = source.data();
  GLint length = GLint(source.size());
  glShaderSourceARB(object, 1, &text, &length);
  glCompileShaderARB(object);

  // The log is fetched whatever the status, because a successful compile may still carry warnings.
  GLint status = 0;
  glGetObjectParameterivARB(object, GL_OBJECT_COMPILE_STATUS_ARB, &status);
  std::string log = nameSourceInLog(infoLog(object), shader);
  if (!log.empty()) {
    if (status)
      kesh::Log::warning("Warnings when compiling GLSL shader: %s", log.c_str());
    else
      kesh::Log::error("Failed to compile GLSL shader: %s", log.c_str());
  }
  // The object is not yet stored in the variant, so the destructor would not find it; it has to be
  // deleted here.
  if (!status) {
    glDeleteObjectARB(object);
    return false;
  }
  glAttachObjectARB(programObject, object);
  if (shader.getType() == Shader::VERTEX)
    vertexObject = object;
  else
    fragmentObject = object;
  return true;
}

// Needs both stages attached. Uniform locations and the lists of active names exist only after a
// successful link, so the collect steps come later.
bool ProgramVariant::link() {
  glLinkProgramARB(programObject);
  GLint status = 0;
  glGetObjectParameterivARB(programObject, GL_OBJECT_LINK_STATUS_ARB, &status);
  std::string log = infoLog(programObject);
  if (!log.empty()) {
    if (status)
      kesh::Log::warning("Warnings when linking variant %s of GLSL program %s: %s", name.c_str(),
                         program->getName().c_str(), log.c_str());
    else
      kesh::Log::error("Failed to link variant %s of GLSL program %s: %s", name.c_str(),
                       program->getName().c_str(), log.c_str());
  }
  return status != 0;
}

// Records the active uniforms that are not built in. One that the linker dropped as unused is not
// listed, so findUniform() returns null for it even though the source declares it. False makes
// createVariant() give up the whole variant.
bool ProgramVariant::collectUniforms() {
  GLint count = 0, longest = 0;
  glGetObjectParameterivARB(programObject, GL_OBJECT_ACTIVE_UNIFORMS_ARB, &count);
  glGetObjectParameterivARB(programObject, GL_OBJECT_ACTIVE_UNIFORM_MAX_LENGTH_ARB, &longest);
  // The reported maximum includes the terminator; the extra character keeps the buffer non-empty
  // when the driver reports 0.
  std::vector<GLcharARB> buffer(std::size_t(longest > 0 ? longest : 0) + 1, 0);

  for (GLint index = 0; index < count; ++index) {
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniformARB(programObject, GLuint(index), GLsizei(buffer.size()), &length, &size,
                          &type, buffer.data());
    // An entry without a name cannot be looked up, so it is skipped with a warning instead of
    // failing the variant.
    if (length <= 0) {
      kesh::Log::warning("No information available for uniform %u in GLSL program %s",
                         unsigned(index), program->getName().c_str());
      continue;
    }
    std::string uniformName(buffer.data(), std::size_t(length));
    if (isBuiltIn(uniformName))
      continue;
    // Newer drivers report an array by its first element, "name[0]"; the
    // elements are asked for by the bare name (ShaderProgramGLTest,
    // recordsArraysWithOneLocationPerElement).
    if (uniformName.size() > 3 && uniformName.compare(uniformName.size() - 3, 3, "[0]") == 0)
      uniformName.resize(uniformName.size() - 3);

    // The back pointer stays good because the variant is allocated on its own and only the Ptr to
    // it moves into the program's list.
    Uniform uniform;
    uniform.variant = this;
    uniform.name = uniformName;
    uniform.type = type;
    unsigned elements = size > 1 ? unsigned(size) : 1u;
    // Each array element is asked for by name: "weights" of size 3 gives "weights[0]",
    // "weights[1]" and "weights[2]". A size below 2 asks for the bare name, which in GL also means
    // the first element of an array.
    for (unsigned element = 0; element < elements; ++element) {
      std::string asked = size < 2 ? uniformName : uniformName + "[" + std::to_string(element) + "]";
      GLint location = glGetUniformLocationARB(programObject, asked.c_str());
      if (location == -1) {
        kesh::Log::error("Failed to retrieve location of uniform %s in GLSL program %s",
                         asked.c_str(), program->getName().c_str());
        return false;
      }
      uniform.locations.push_back(location);
    }
    uniforms.push_back(std::move(uniform));
  }
  return true;
}

// Runs as collectUniforms() does, but stores one location per attribute and an array's size as
// count. The name is kept as the driver reports it, with no suffix removed.
bool ProgramVariant::collectAttributes() {
  GLint count = 0, longest = 0;
  glGetObjectParameterivARB(programObject, GL_OBJECT_ACTIVE_ATTRIBUTES_ARB, &count);
  glGetObjectParameterivARB(programObject, GL_OBJECT_ACTIVE_ATTRIBUTE_MAX_LENGTH_ARB, &longest);
  std::vector<GLcharARB> buffer(std::size_t(longest > 0 ? longest : 0) + 1, 0);

  for (GLint index = 0; index < count; ++index) {
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveAttribARB(programObject, GLuint(index), GLsizei(buffer.size()), &length, &size,
                         &type, buffer.data());
    if (length <= 0) {
      kesh::Log::warning("No information available for attribute %u in GLSL program %s",
                         unsigned(index), program->getName().c_str());
      continue;
    }
    std::string attributeName(buffer.data(), std::size_t(length));
    if (isBuiltIn(attributeName))
      continue;
    GLint location = glGetAttribLocationARB(programObject, attributeName.c_str());
    if (location == -1) {
      kesh::Log::error("Failed to retrieve location of attribute %s in GLSL program %s",
                       attributeName.c_str(), program->getName().c_str());
      return false;
    }
    Attribute attribute;
    attribute.variant = this;
    attribute.name = attributeName;
    attribute.type = type;
    attribute.count = size > 1 ? unsigned(size) : 1u;
    attribute.location = location;
    attributes.push_back(std::move(attribute));
  }
  return true;
}

// ShaderProgram ---------------------------------------------------------

ShaderProgram::ShaderProgram(VertexShader& vertexShader, FragmentShader& fragmentShader,
                             const std::string& name)
    : kesh::Resource<ShaderProgram>(name),
      vertexShader(&vertexShader),
      fragmentShader(&fragmentShader) {}

// The Ptr owns the program until its first variant is built and deletes it on failure; release()
// then hands it over. Building that variant at once means faulty sources are reported here and not
// at the first apply().
ShaderProgram* ShaderProgram::createInstance(VertexShader& vertexShader,
                                             FragmentShader& fragmentShader,
                                             const std::string& name) {
  if (!Context::get()) {
    kesh::Log::error("Cannot create GLSL program without OpenGL context");
    return nullptr;
  }
  if (!Context::hasGLSLPrograms() || !Context::hasShaderObjects()) {
    kesh::Log::error("GLSL programs are not supported by the current OpenGL context");
    return nullptr;
  }
  kesh::Ptr<ShaderProgram> program(new ShaderProgram(vertexShader, fragmentShader, name));
  if (!program->createVariant(std::string()))
    return nullptr;
  return program.release();
}

ShaderProgram::~ShaderProgram() {
  deleteVariants();
}

// The failed signatures go too, so that the next apply() may try them again, for instance in a new
// context.
void ShaderProgram::deleteVariants() {
  while (!variants.empty())
    variants.pop_back();
  failedSignatures.clear();
}

bool ShaderProgram::apply() {
  if (!Context::get()) {
    kesh::Log::error("Cannot apply GLSL program without OpenGL context");
    return false;
  }
  std::string signature = lightingSignature();
  // Variants are told apart by signature alone. Shaders that use no lighting still get one variant
  // for each signature met.
  ProgramVariant* variant = findVariant(signature);
  if (!variant) {
    if (hasFailed(signature))
      return false;
    // Building makes the new variant current.
    if (createVariant(signature))
      return true;
    // Remembered so that a program applied every frame does not compile and log the same failure
    // each time.
    failedSignatures.push_back(signature);
    return false;
  }
  // Saves the GL call when the variant is already in use. This relies on the state cache being
  // right: a program switched elsewhere without updating it would go unnoticed here.
  if (variant != programInUse()) {
    glUseProgramObjectARB(variant->programObject);
    setProgramInUse(variant);
  }
  return true;
}

bool ShaderProgram::hasFailed(const std::string& signature) const {
  for (const std::string& failed : failedSignatures)
    if (failed == signature)
      return true;
  return false;
}

ProgramVariant* ShaderProgram::findVariant(const std::string& signature) {
  for (kesh::Ptr<ProgramVariant>& variant : variants)
    if (variant->name == signature)
      return variant.get();
  return nullptr;
}

// Does not check for an existing variant with this signature; callers look first or have emptied
// the list. On success the new variant is the current one, even if the caller wanted it only as a
// trial.
ProgramVariant* ShaderProgram::createVariant(const std::string& signature) {
  // On any failure the Ptr deletes the variant, and its destructor
  // releases whatever GL objects it made and leaves fixed function in use
  // if it had become current.
  kesh::Ptr<ProgramVariant> variant(new ProgramVariant(*this, signature));
  variant->programObject = glCreateProgramObjectARB();
  if (!variant->programObject) {
    kesh::Log::error("Failed to create object for GLSL program %s", getName().c_str());
    return nullptr;
  }
  bool lit = vertexShader->usesLighting() || fragmentShader->usesLighting();
  // The source is asked for code by signature, which need not be that of the lights bound now:
  // changeText() rebuilds for every signature a program had.
  std::string code = lit ? lightingCode(signature) : std::string();
  if (!variant->compile(*vertexShader, code) || !variant->compile(*fragmentShader, code))
    return nullptr;
  if (!variant->link())
    return nullptr;
  if (programInUse() != variant.get()) {
    glUseProgramObjectARB(variant->programObject);
    setProgramInUse(variant.get());
  }
  if (!variant->collectUniforms() || !variant->collectAttributes())
    return nullptr;
  variants.push_back(std::move(variant));
  return variants.back().get();
}

// Works in three steps: set the text, rebuild each program that uses the shader with its old
// variants held in backups, then keep the result or undo it. The text has to be set first because
// compile() reads it from the shader.
bool ShaderProgram::changeText(Shader& shader, const std::string& text) {
  const std::string oldText = shader.getText();
  shader.setText(text);
  if (!Context::get())
    return true;

  // What each program had, to put back when any program fails.
  struct Backup {
    ShaderProgram* program;
    std::vector<kesh::Ptr<ProgramVariant>> variants;
    std::vector<std::string> failed;
  };
  std::vector<Backup> backups;
  std::vector<ShaderProgram*> programs;
  collect(programs);
  bool built = true;
  for (ShaderProgram* program : programs) {
    // Both sides are compared as Shader pointers. The shader classes have several bases, so the
    // address of the Shader part may differ from that of the whole object.
    if (static_cast<Shader*>(program->vertexShader.get()) != &shader &&
        static_cast<Shader*>(program->fragmentShader.get()) != &shader)
      continue;
    // The reference holds only for this pass, as the next emplace_back() may move the backups. The
    // swaps leave the program with empty lists to build into, and dropping the failed signatures
    // lets apply() retry them with the new text.
    Backup& backup = backups.emplace_back();
    backup.program = program;
    backup.variants.swap(program->variants);
    backup.failed.swap(program->failedSignatures);
    std::vector<std::string> signatures;
    for (const kesh::Ptr<ProgramVariant>& variant : backup.variants)
      signatures.push_back(variant->getName());
    // A program with no variants still builds the one for no lights, so that the new text is
    // tested against it. One that had "" and "A" builds both again.
    if (signatures.empty())
      signatures.emplace_back();
    for (const std::string& signature : signatures) {
      if (!program->createVariant(signature)) {
        built = false;
        break;
      }
    }
    if (!built)
      break;
  }
  // Programs handled before the failure are undone as well, including those that built fully, so
  // all of them end on the same text.
  if (!built) {
    shader.setText(oldText);
    // The trial variants go with the backups.
    for (Backup& backup : backups) {
      backup.program->variants.swap(backup.variants);
      backup.program->failedSignatures.swap(backup.failed);
    }
  }
  // Deletes the losing set: the old variants after success, the trial ones after a failure. The
  // last variant built may still be in use, hence the switch to fixed function after it.
  backups.clear();
  useFixedFunction();
  return built;
}

kesh::Reloadable::Result ShaderProgram::reload(const kesh::Path& path) {
  // Built in full under an automatic name: the file is proven before
  // anything here changes.
  kesh::Ref<ShaderProgram> fresh(kesh::Resource<ShaderProgram>::readFile(path));
  if (!fresh)
    return FAILED;
  // These references keep the old shaders alive while the new ones are tried, so that they can be
  // put back.
  kesh::Ref<VertexShader> oldVertex = vertexShader;
  kesh::Ref<FragmentShader> oldFragment = fragmentShader;
  std::vector<kesh::Ptr<ProgramVariant>> oldVariants;
  oldVariants.swap(variants);
  failedSignatures.clear();
  vertexShader = fresh->vertexShader;
  fragmentShader = fresh->fragmentShader;
  // Built again instead of taken from fresh, whose variants point back to fresh as their program.
  // Variants for other signatures are left to apply().
  if (!createVariant(std::string())) {
    vertexShader = oldVertex;
    fragmentShader = oldFragment;
    variants.swap(oldVariants);
    useFixedFunction();
    return FAILED;
  }
  oldVariants.clear();
  useFixedFunction();
  return RELOADED;
}

ProgramVariant* ShaderProgram::getCurrentVariant() {
  return programInUse();
}

// Clears the record and switches GL itself. The GL call is made only where shader objects are
// supported, as its entry point may be missing otherwise.
void ShaderProgram::useFixedFunction() {
  setProgramInUse(nullptr);
  if (Context::get() && Context::hasShaderObjects())
    glUseProgramObjectARB(0);
}

// Has to run while the context is still current, because a variant's destructor skips its GL
// deletes without one. The programs themselves stay alive and keep their shaders, which is all
// apply() needs to build again.
void ShaderProgram::deleteAllVariants() {
  useFixedFunction();
  std::vector<ShaderProgram*> programs;
  collect(programs);
  for (ShaderProgram* program : programs)
    program->deleteVariants();
}

}  // namespace tovel::GL
