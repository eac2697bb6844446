/*
 * Opens a native window with its OpenGL context and turns the window layer's callbacks into
 * signals. The callbacks carry no object, so they find theirs through callbackTarget, which init()
 * sets once the window is open; create() makes the context current only after init() has succeeded
 * as a whole. Limits are read once the extension loader has run, because they depend on its flags.
 * Each update() is one frame: listeners run, the buffers are swapped, and the finish signal
 * follows.
 */
#include <tovel/GL/Context.h>

#include <tovel/GL/Ovik/Ovik.h>
#include <tovel/GL/ShaderProgram.h>
#include <tovel/GL/StateCache.h>

#include <kesh/Log.h>

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace tovel::GL {

namespace {

// The context that receives the native callbacks; set once its window is
// open, cleared by its destructor.
Context* callbackTarget = nullptr;

// Filled the first time a context is initialised, never changed after.
std::map<Key, int> keyToNative;
std::map<int, Key> nativeToKey;

// Keys not listed here use their own value as native code: isKeyDown() falls back to it, and
// keyCallback() passes low codes straight through.
void fillKeyMaps() {
  const std::pair<Key, int> table[] = {
      {SPACE, 32},
      {ESCAPE, Ovik::KEY_ESC},
      {TAB, Ovik::KEY_TAB},
      {ENTER, Ovik::KEY_ENTER},
      {BACKSPACE, Ovik::KEY_BACKSPACE},
      {INSERT, Ovik::KEY_INSERT},
      {DELETE, Ovik::KEY_DEL},
      {LSHIFT, Ovik::KEY_LSHIFT},
      {RSHIFT, Ovik::KEY_RSHIFT},
      {LCTRL, Ovik::KEY_LCTRL},
      {RCTRL, Ovik::KEY_RCTRL},
      {LALT, Ovik::KEY_LALT},
      {RALT, Ovik::KEY_RALT},
      {UP, Ovik::KEY_UP},
      {DOWN, Ovik::KEY_DOWN},
      {LEFT, Ovik::KEY_LEFT},
      {RIGHT, Ovik::KEY_RIGHT},
      {PAGEUP, Ovik::KEY_PAGEUP},
      {PAGEDOWN, Ovik::KEY_PAGEDOWN},
      {HOME, Ovik::KEY_HOME},
      {END, Ovik::KEY_END},
  };
  for (const auto& [key, native] : table) {
    keyToNative[key] = native;
    nativeToKey[native] = key;
  }
  for (int i = 0; i < 12; ++i) {
    keyToNative[Key(F1 + i)] = Ovik::KEY_F1 + i;
    nativeToKey[Ovik::KEY_F1 + i] = Key(F1 + i);
  }
}

unsigned positive(GLenum name, unsigned fallback) {
  // Stays 0 when OpenGL rejects the name, since a failed query leaves the value untouched; the
  // caller then gets its fallback.
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value > 0 ? unsigned(value) : fallback;
}

}  // namespace

Context* Context::current = nullptr;

Context::~Context() {
  // A context whose creation failed while another one lives must leave
  // that one's window, callbacks and caches alone.
  bool live = ownsWindow || callbackTarget == nullptr;
  // `live` is false only for a context without a window while another one receives the callbacks.
  // The variants go first, while the window, if this context has one, is still open.
  if (live)
    ShaderProgram::deleteAllVariants();
  // Before the window: they may hold the last references to lights,
  // textures and programs.
  lightingSource.reset();
  stateCache.reset();
  // The window layer may have been shut down already, and then there is no window left to close.
  if (ownsWindow && Ovik::isInitialized() && callbackTarget == this) {
    Ovik::enableCursor();
    Ovik::closeWindow();
  }
  if (callbackTarget == this)
    callbackTarget = nullptr;
  if (current == this)
    current = nullptr;
}

kesh::Ptr<Context> Context::create(const ContextSettings& settings) {
  kesh::Ptr<Context> context(new Context());
  if (!context->init(settings))
    return nullptr;
  current = context.get();
  return context;
}

bool Context::init(const ContextSettings& settings) {
  if (keyToNative.empty())
    fillKeyMaps();
  if (settings.samples != 0 && Ovik::isInitialized())
    Ovik::openWindowHint(Ovik::FSAA_SAMPLES, int(settings.samples));

  // A third of the colour bits for each channel, at most 8: 32 gives 8, 16 gives 5.
  int channelBits = int(std::min<std::uint32_t>(settings.colorBits, 24) / 3);
  int nativeMode = (settings.flags & ContextSettings::WINDOWED) ? Ovik::WINDOW : Ovik::FULLSCREEN;
  if (nativeMode == Ovik::WINDOW && (settings.flags & ContextSettings::HIDDEN) && Ovik::isInitialized())
    Ovik::openWindowHint(Ovik::WINDOW_HIDDEN, 1);
  if (!Ovik::openWindow(int(settings.width), int(settings.height), channelBits, channelBits,
                        channelBits, 0, int(settings.depthBits), int(settings.stencilBits),
                        nativeMode)) {
    kesh::Log::error("Unable to create Ovik window");
    return false;
  }
  // From here on a failure still closes the window, since the destructor goes by these two.
  ownsWindow = true;
  callbackTarget = this;

  // glewInit loads the GL entry points and then the GLX ones. Debian's
  // GLEW is built for GLX alone: under the offscreen EGL context it finds
  // no GLX display for the second step and says so, with the GL entry
  // points and flags loaded by then
  // (OvikOffscreen.aContextDrawsThroughTheExtensionLoader draws through
  // them).
  const GLenum loaded = glewInit();
  if (loaded != GLEW_OK && !(loaded == GLEW_ERROR_NO_GLX_DISPLAY && Ovik::isOffscreen())) {
    kesh::Log::error("Unable to initialize GLEW");
    return false;
  }
  queryLimits();
  stateCache = new StateCache(*this);

  Ovik::setWindowSizeCallback(sizeCallback);
  Ovik::setWindowCloseCallback(closeCallback);
  Ovik::setCursorPositionCallback(cursorCallback);
  Ovik::setMouseButtonCallback(buttonCallback);
  Ovik::setKeyCallback(keyCallback);
  Ovik::setCharacterCallback(characterCallback);
  Ovik::setWheelCallback(wheelCallback);

  // The wheel callback gets absolute positions; starting from the present one keeps the first turn
  // from being measured from 0.
  wheelPosition = Ovik::isWindowOpened() ? Ovik::getWheelPosition() : 0;
  Ovik::swapInterval(1);
  Ovik::enableCursor();
  setTitle("Tovel");
  // Events handled here reach the callbacks before create() has made this context current.
  Ovik::pollEvents();
  return true;
}

bool Context::update() {
  std::vector<bool> results;
  frameSignal.emit(results);
  // One false from a listener stops the loop; with no listeners it goes on. Stopping does not cut
  // the frame short: the swap and the finish signal below still take place.
  bool stop = std::find(results.begin(), results.end(), false) != results.end();
  if (Ovik::isInitialized() && Ovik::isWindowOpened())
    Ovik::swapBuffers();
  // Asked again after the swap, as the window may have gone during the frame.
  if (!Ovik::isInitialized() || !Ovik::isWindowOpened())
    stop = true;
  finishSignal.emit();
  return !stop;
}

bool Context::isKeyDown(Key key) const {
  auto found = keyToNative.find(key);
  long index = found != keyToNative.end() ? found->second : long(key);
  if (!Ovik::isInitialized() || !Ovik::isWindowOpened() || index < 0 || index > Ovik::KEY_LAST)
    return false;
  // A reference, because the query can change the state: a sticky key counts as down once and is
  // then set to released, so a second query returns false.
  unsigned char& state = Ovik::getKeyStates()[index];
  if (state == Ovik::STATE_PRESSED)
    return true;
  if (state == Ovik::STATE_STICKY) {
    state = Ovik::STATE_RELEASED;
    return true;
  }
  return false;
}

const kesh::Vector2& Context::getCursorPosition() {
  int x = 0, y = 0;
  if (Ovik::isInitialized() && Ovik::isWindowOpened())
    Ovik::getCursorPosition(x, y);
  // Without an open window this is (0, 0). The caller gets a reference to the member, which the
  // next call overwrites.
  cursorPosition = kesh::Vector2(float(x), float(y));
  return cursorPosition;
}

void Context::setTitle(const std::string& newTitle) {
  if (Ovik::isInitialized() && Ovik::isWindowOpened())
    Ovik::setWindowTitle(newTitle.c_str());
  title = newTitle;
}

bool Context::hasGLSLPrograms() {
  // The loader's flags are global, so the context is asked for first: without one the answer is
  // false whatever they hold.
  return get() && GLEW_ARB_shading_language_100;
}

bool Context::hasShaderObjects() {
  return get() && GLEW_ARB_shader_objects;
}

bool Context::hasBufferObjects() {
  return get() && GLEW_ARB_vertex_buffer_object;
}

bool Context::hasNonPowerOfTwoTextures() {
  return get() && get()->limits.nonPowerOfTwoTextures;
}

bool Context::hasMultitexture() {
  return get() && GLEW_ARB_multitexture;
}

unsigned Context::getTextureUnitCount() {
  if (!get()) {
    kesh::Log::error("Cannot query texture unit count before OpenGL context creation");
    return 0;
  }
  return get()->limits.textureUnits;
}

void Context::setLightingSource(kesh::Ptr<LightingSource> source) {
  lightingSource = std::move(source);
}

void Context::queryLimits() {
  // The extension loader's flags describe the context current when it was
  // initialised: this one.
  limits.textureUnits = GLEW_ARB_multitexture ? positive(GL_MAX_TEXTURE_UNITS_ARB, 1) : 1;
  limits.maxTextureSize = positive(GL_MAX_TEXTURE_SIZE, 1);
  limits.nonPowerOfTwoTextures = GLEW_VERSION_2_0 || GLEW_ARB_texture_non_power_of_two;
  limits.mipmapGeneration = GLEW_VERSION_3_0 || GLEW_ARB_framebuffer_object;
  limits.textureStorage = GLEW_VERSION_4_2 || GLEW_ARB_texture_storage;
  limits.lights = positive(GL_MAX_LIGHTS, 0);
  limits.software = !Ovik::getContextInfo().accelerated;
  limits.glslVersion = 0;
  if (GLEW_ARB_shading_language_100) {
    // "1.20", "4.50 Mesa ...": major, a dot, then two digits of minor.
    // A context that names none supports the first version.
    limits.glslVersion = 100;
    const GLubyte* text = glGetString(GL_SHADING_LANGUAGE_VERSION_ARB);
    unsigned major = 0, minor = 0;
    // "4.50 Mesa" reads as 4 and 50 and gives 450; "1.20" gives 120. A minor of 100 or more would
    // spill into the major digits, so such text leaves the version at 100.
    if (text && std::sscanf(reinterpret_cast<const char*>(text), "%u.%u", &major, &minor) == 2 &&
        major > 0 && minor < 100)
      limits.glslVersion = major * 100 + minor;
  }
}

void Context::sizeCallback(int width, int height) {
  Context* context = callbackTarget;
  if (!context)
    return;
  // Stored before the signal, so that listeners already find the new size in the mode.
  context->mode.width = unsigned(width);
  context->mode.height = unsigned(height);
  context->resizedSignal.emit(unsigned(width), unsigned(height));
}

int Context::closeCallback() {
  Context* context = callbackTarget;
  if (!context)
    return 1;
  std::vector<bool> results;
  context->closeRequestSignal.emit(results);
  // A single false among the answers makes this 0; without listeners the request is granted.
  return std::find(results.begin(), results.end(), false) == results.end() ? 1 : 0;
}

void Context::keyCallback(int native, int action) {
  Context* context = callbackTarget;
  if (!context)
    return;
  Key key;
  // Codes up to KEY_SPECIAL are taken as key values as they are. Above it only mapped keys are
  // reported, and others are dropped.
  if (native <= Ovik::KEY_SPECIAL) {
    key = Key(native);
  } else {
    auto found = nativeToKey.find(native);
    if (found == nativeToKey.end())
      return;
    key = found->second;
  }
  context->keyPressedSignal.emit(key, action == Ovik::PRESS);
}

void Context::characterCallback(int character, int action) {
  if (callbackTarget && action == Ovik::PRESS)
    callbackTarget->characterInputSignal.emit(wchar_t(character));
}

void Context::cursorCallback(int x, int y) {
  if (callbackTarget)
    callbackTarget->cursorMovedSignal.emit(kesh::Vector2(float(x), float(y)));
}

void Context::buttonCallback(int button, int action) {
  if (callbackTarget)
    callbackTarget->buttonClickedSignal.emit(unsigned(button), action == Ovik::PRESS);
}

void Context::wheelCallback(int position) {
  Context* context = callbackTarget;
  if (!context)
    return;
  // Previous minus new, so a position rising from 3 to 5 emits -2. Storing the position afterwards
  // makes the next call measure from here.
  context->wheelTurnedSignal.emit(context->wheelPosition - position);
  context->wheelPosition = position;
}

}  // namespace tovel::GL
